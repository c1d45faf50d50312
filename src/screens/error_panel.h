#pragma once

#include <QWidget>

// The last connect failure in monospaced error red, in a faint red box. When the
// column is short the text ends in an ellipsis and the whole of it is the tooltip.
// For assistive technology it is an alert named by the text.
class ErrorPanel : public QWidget {
    Q_OBJECT
public:
    explicit ErrorPanel(QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return _text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
};
