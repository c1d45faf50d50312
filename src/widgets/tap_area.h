#pragma once

#include <QWidget>

// A widget that turns left-button presses into taps: down, then up and tap when
// released inside, or cancel when released outside. Taps can be switched off
// (no down, up or tap; the arrow cursor) while a press still ends in a cancel.
class TapArea : public QWidget {
    Q_OBJECT
public:
    explicit TapArea(QWidget *parent = nullptr);

    void setTappable(bool tappable);
    bool isTappable() const { return _tappable; }

signals:
    void tapDown();
    void tapUp();
    void tapped();
    void tapCancelled();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool _tappable = true;
    bool _tracking = false;
};
