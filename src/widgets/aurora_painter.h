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

    // Changes exactly when the painted picture does: the glows are drawn at the
    // breath step (see breathStep), so that they change on the frames the other
    // breathing drawings take, and at opacities in the 255ths that 8-bit colour
    // shows. The breath moves the opacities by a few hundredths only, so most
    // breath steps leave the picture as it was, and a part of the window repainted
    // for another reason matches the rest to the pixel.
    quint64 look() const;
    bool shouldRepaint(const AuroraPainter &old) const { return look() != old.look(); }
    bool operator==(const AuroraPainter &) const = default;

    struct Glow {
        QColor colour;
        double radius; // in heights of the area
        double opacity;
    };
    std::vector<Glow> glows(double breath) const;

private:
    std::vector<Glow> _shownGlows() const;
};
