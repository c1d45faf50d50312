#pragma once

#include <QWidget>

class Clipboard;
class QPlainTextEdit;
class TapArea;

// "sing-box log": the runner's output as it was when opened, selectable, in a
// monospaced font, with a copy button (the raw text) and a close button.
class LogDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentHeight = 520;
    static QString emptyPlaceholder()
    {
        return QStringLiteral("(empty — try Connect first, then reopen this)");
    }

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
