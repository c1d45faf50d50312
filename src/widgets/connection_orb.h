#pragma once

#include "widgets/layer_cache.h"
#include "widgets/orb_painter.h"
#include "widgets/tap_area.h"

#include <QEasingCurve>

class VpnController;

// The large round connect/disconnect button. The orb itself is a 280 × 280
// square in the middle of the widget; the widget reaches `overflow` further on
// every side so the halo and the ripple rings are not cut off. Only the square
// reacts to the pointer: a tap anywhere in it, its transparent corners included,
// toggles the connection, and so do Enter and Space and a screen reader's press.
// It is named for what a press will do ("Подключить" / "Отключить"), with the
// state line as its description.
class ConnectionOrb : public TapArea {
    Q_OBJECT
public:
    static constexpr int side = 280;
    static constexpr int overflow = 64;

    explicit ConnectionOrb(VpnController &controller, QWidget *parent = nullptr);

    // The 280 × 280 square in widget coordinates.
    QRect orbSquare() const;

protected:
    bool hitTest(const QPoint &point) const override { return orbSquare().contains(point); }
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    OrbPainter _currentFrame() const;
    // Schedules a repaint when the frame the controller now describes differs
    // from the one last painted.
    void _refresh();
    // The name, description and hint follow the state.
    void _describe();

    VpnController &_controller;
    QEasingCurve _rippleCurve;
    QEasingCurve _shutdownCurve;
    OrbPainter _frame;
    LayerCache _layers;
};
