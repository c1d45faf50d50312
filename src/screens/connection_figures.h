#pragma once

#include "screens/aligned_ticks.h"

#include <QWidget>

class SeenWatch;
class VpnController;

// One quiet line under the state while the tunnel is up: how long it has been up and
// what went through it ("00:12:34 · ↓ 1,2 МБ · ↑ 340 КБ"). It reads the figures once a
// second, on the second of the time up, and only while the tunnel is up and the window
// can be seen: otherwise no timer runs at all. Empty in every other state.
class ConnectionFigures : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionFigures(VpnController &controller, QWidget *parent = nullptr);

    // Follows the controller's status: called whenever it changes.
    void sync();
    const QString &text() const { return _text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _refresh();

    VpnController &_controller;
    QString _text;
    AlignedTicks _ticks;
    SeenWatch *_seen;
};
