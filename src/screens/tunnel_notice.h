#pragma once

#include <QWidget>

// A note about the tunnel that is up, under the location in small dimmed type (not
// the red of a failure): it works, but not quite as chosen. Wraps to a few lines; for
// assistive technology a text named by the note.
class TunnelNotice : public QWidget {
    Q_OBJECT
public:
    explicit TunnelNotice(QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return _text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
};
