#pragma once

#include <QWidget>

class Clipboard;
class QPlainTextEdit;
class TapArea;

// "Журнал sing-box": the runner's output as it was when opened, selectable, in a
// monospaced font (it is the engine's own text), under a title in the window's type, with a
// copy button (the raw text) and a close button.
class LogDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentHeight = 520;
    static QString title() { return tr("Журнал sing-box"); }
    static QString emptyPlaceholder() { return tr("Журнал пуст: подключитесь и откройте его снова."); }

    LogDialog(QString log, Clipboard &clipboard, QWidget *parent = nullptr);

    QString shownText() const;
    TapArea &copyButton() const { return *_copy; }
    TapArea &closeButton() const { return *_close; }

signals:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString _log;
    TapArea *_copy;
    TapArea *_close;
    QPlainTextEdit *_text;
};
