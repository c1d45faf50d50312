#pragma once

#include "models/vpn_status.h"

#include <QRectF>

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
    bool shouldRepaint(const AuroraPainter &old) const { return *this != old; }
    bool operator==(const AuroraPainter &) const = default;
};
