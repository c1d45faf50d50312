#pragma once

#include "models/vpn_status.h"
#include "widgets/layer_cache.h"
#include "widgets/orb_painter.h"
#include "widgets/tap_area.h"

#include <QEasingCurve>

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
    // The smallest the orb tightens to on a screen too short for the whole column.
    static constexpr int smallestSide = 140;

    // What the orb shows: the state and engine, the three animations' raw progress
    // (the orb gives ripple and shutdown their curves), whether the tunnel that is up
    // carries no traffic (the orb dims), and the state line it is described by.
    struct Look {
        VpnStatus status = VpnStatus::disconnected;
        EngineType engine = EngineType::speedAwg;
        double pulse = 0.0;
        double ripple = 0.0;
        double shutdown = 0.0;
        bool stalled = false;
        QString stateLine;
    };

    explicit ConnectionOrb(QWidget *parent = nullptr);

    // Repaints only when the frame differs from the one last painted.
    void setLook(const Look &look);

    // The orb's square in widget coordinates: 280 × 280 unless the page tightened it.
    QRect orbSquare() const;
    // The page sets a smaller orb where the window is too short for 280 (down to
    // smallestSide); the drawing scales with it.
    void setSide(int side);

protected:
    bool hitTest(const QPoint &point) const override { return orbSquare().contains(point); }
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    OrbPainter _currentFrame() const;
    // The name, description and hint follow the state.
    void _describe();

    Look _look;
    int _side = side;
    QEasingCurve _rippleCurve;
    QEasingCurve _shutdownCurve;
    OrbPainter _frame;
    LayerCache _layers;
    // The rim under the pointer is the same on every frame, and stroking a circle
    // of its size costs far more than copying it.
    LayerCache _hoverRim;
};
