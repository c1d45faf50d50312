#pragma once

#include "models/vpn_status.h"

#include <QPointF>
#include <QRectF>

class LayerCache;
class QColor;
class QPainter;

// Draws one frame of the connection orb from six values and keeps no state:
// colour by engine; halo, rings, arc and shield by state; all of it breathing
// with the controller's animations.
struct OrbPainter {
    VpnStatus status = VpnStatus::disconnected;
    double pulse = 0.0;    // the pulse animation's value, unshaped
    double ripple = 0.0;   // the ripple animation's value through ease-out
    double shutdown = 0.0; // the shutdown animation's value through ease-in
    EngineType engine = EngineType::speedAwg;
    // Connected, but no traffic goes through: the light of the engine's colour (halo,
    // glow, shield) burns low, still breathing, and no ring goes out.
    bool dimmed = false;

    // `square` is the orb's body square: its centre is the orb's centre and half
    // its width the radius. The halo and the rings reach up to 64 beyond it.
    // A cache, kept from frame to frame by the caller, spares shading the large
    // layers again on every frame.
    void paint(QPainter &painter, const QRectF &square, LayerCache *cache = nullptr) const;

    // Connected and disconnecting, the breath only fades layers, so it counts in
    // breath steps (see breathStep). Connecting moves the arc and the scan line, so
    // there every tick counts.
    bool shouldRepaint(const OrbPainter &old) const;
    bool operator==(const OrbPainter &) const = default;

private:
    void _drawShield(QPainter &painter, QPointF centre, const QColor &accent, const QColor &accentLight,
                     double radius, double breath, double light, LayerCache *cache) const;
};
