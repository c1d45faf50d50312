#pragma once

#include "models/vpn_status.h"

#include <QColor>
#include <QRectF>
#include <vector>

class LayerCache;
class QPainter;

// The main screen's backdrop light: soft glows around (W/2, 0.42 H) by
// connection state and engine; nothing at all while disconnected.
struct AuroraPainter {
    VpnStatus status = VpnStatus::disconnected;
    double pulse = 0.0;
    EngineType engine = EngineType::speedAwg;

    // A cache kept by the caller from frame to frame spares shading the glows again
    // on every pulse tick: between ticks they only fade.
    void paint(QPainter &painter, const QRectF &area, LayerCache *cache = nullptr) const;

    // Changes when the painted picture does: with the state, the engine, and a glow's
    // opacity by a step that 8-bit colour shows, read at the breath step (see
    // breathStep) so that it changes on the frames the other breathing drawings
    // take. The breath moves the opacities by a few hundredths only, so most breath
    // steps leave the picture as it was.
    quint64 look() const;
    bool shouldRepaint(const AuroraPainter &old) const { return look() != old.look(); }
    bool operator==(const AuroraPainter &) const = default;

    struct Glow {
        QColor colour;
        double radius; // in heights of the area
        double opacity;
    };
    std::vector<Glow> glows(double breath) const;
};
