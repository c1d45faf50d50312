#include "widgets/orb_painter.h"

#include "widgets/layer_cache.h"
#include "widgets/paint_helpers.h"
#include "widgets/palette.h"
#include "widgets/shield_outline.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

namespace {

struct OrbColours {
    QColor accent;
    QColor accentLight;
    QColor bodyInner;
    QColor bodyOuter;
};

OrbColours orbColours(EngineType engine)
{
    if (engine == EngineType::bunkerVless)
        return {palette::bunkerAccent, palette::bunkerAccentLight, QColor::fromRgba(0xFF04101E),
                QColor::fromRgba(0xFF02080F)};
    return {palette::speedAccent, palette::speedAccentLight, QColor::fromRgba(0xFF0E0816),
            QColor::fromRgba(0xFF060309)};
}

// The rim is the same for both engines: the orb's glass does not take the
// engine's colour.
const QColor outerRim = QColor::fromRgba(0x2EBF5AF2);
const QColor innerRim = QColor::fromRgba(0x07FFFFFF);
const QColor clearWhite = QColor::fromRgba(0x00FFFFFF);
// The share of its light a connected orb keeps while no traffic goes through.
constexpr double dimmedLight = 0.4;

enum Slot { haloSlot, bodySlot, glowSlot, sheenSlot, veilSlot, glassSlot, shieldFillSlot, shieldLineSlot };

QRectF circleBounds(QPointF centre, double radius)
{
    return {centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius};
}

QRadialGradient radialGradient(QPointF centre, double radius, const QGradientStops &stops)
{
    QRadialGradient gradient(centre, radius);
    gradient.setStops(stops);
    return gradient;
}

// Fills the body circle with `brush`. Filling the circle with each layer's brush
// gives the same picture as clipping the layer to the body, with a smooth edge.
void fillBody(QPainter &painter, QPointF centre, double radius, const QBrush &brush)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawEllipse(centre, radius, radius);
}

} // namespace

bool OrbPainter::shouldRepaint(const OrbPainter &old) const
{
    if (status != old.status || engine != old.engine || ripple != old.ripple || shutdown != old.shutdown ||
        dimmed != old.dimmed)
        return true;
    const bool onlyFades = status == VpnStatus::connected || status == VpnStatus::disconnecting;
    if (!onlyFades)
        return pulse != old.pulse;
    return breathStep(pulse) != breathStep(old.pulse);
}

void OrbPainter::paint(QPainter &painter, const QRectF &square, LayerCache *cache) const
{
    const OrbColours colours = orbColours(engine);
    const double b = breath(pulse);
    const double r = square.width() / 2.0;
    const QPointF c = square.center();
    // How strongly the engine's colour shines: low while the tunnel carries nothing.
    const double light = dimmed ? dimmedLight : 1.0;
    const QRectF body = circleBounds(c, r);
    // The large layers go through the cache, each with its colour as its look.
    auto layer = [&](Slot slot, const QRectF &bounds, const QColor &look, double opacity,
                     std::function<void(QPainter &, double)> draw) {
        LayerCache::paint(cache, painter, {slot, bounds, look.rgba(), std::move(draw)}, opacity);
    };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // Halo.
    if (status != VpnStatus::disconnected) {
        const bool up = status == VpnStatus::connected;
        const QColor halo = up ? colours.accentLight : colours.accent;
        const double opacity = (up ? 0.05 + 0.055 * b : 0.028 + 0.032 * b) * light;
        layer(haloSlot, circleBounds(c, r + 64.0), halo, opacity, [&](QPainter &p, double o) {
            const QColor held = atOpacity(halo, o);
            drawGlowCircle(p, c, r + 64.0, {{0.0, held}, {0.35, held}, {1.0, atOpacity(halo, 0.0)}});
        });
    }

    // Ripple rings.
    if (status == VpnStatus::connected && ripple > 0.0 && !dimmed) {
        strokeCircle(painter, c, r + 6.0 + 52.0 * ripple, 1.0,
                     atOpacity(colours.accentLight, (1.0 - ripple) * 0.38));
        if (ripple > 0.28)
            strokeCircle(painter, c, r + 6.0 + 72.0 * (ripple - 0.28), 0.5,
                         atOpacity(colours.accent, (1.0 - ripple) * 0.2));
    }

    // Progress arc, clockwise from the top.
    const double sweep = 2.0 * std::numbers::pi * b;
    if (status == VpnStatus::connecting && sweep > 0.01) {
        const QRectF bounds = circleBounds(c, r + 3.0);
        QPainterPath arc;
        arc.arcMoveTo(bounds, 90.0);
        arc.arcTo(bounds, 90.0, -360.0 * b);
        painter.setPen(QPen(atOpacity(colours.accent, 0.28 + 0.22 * b), 1.0, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(arc);
    }

    // Body.
    layer(bodySlot, body, colours.bodyInner, 1.0, [&](QPainter &p, double) {
        fillBody(p, c, r,
                 radialGradient(c + QPointF(0.0, -0.4 * r), 2.4 * r,
                                {{0.0, colours.bodyInner}, {1.0, colours.bodyOuter}}));
    });

    // Inner glow and top sheen.
    if (status != VpnStatus::disconnected) {
        const bool up = status == VpnStatus::connected;
        const QColor glow = up ? mixColors(colours.accent, colours.accentLight, 0.7) : colours.accent;
        layer(glowSlot, body, glow, (up ? 0.16 + 0.12 * b : 0.10 + 0.12 * b) * light,
              [&](QPainter &p, double o) {
                  fillBody(p, c, r,
                           radialGradient(c + QPointF(0.0, 0.15 * r), 1.7 * r,
                                          {{0.0, atOpacity(glow, o)},
                                           {0.48, atOpacity(glow, 0.28 * o)},
                                           {1.0, atOpacity(glow, 0.0)}}));
              });
        // The sheen fades out at the centre line, so only the upper half is kept.
        const QRectF upperHalf(body.topLeft(), QSizeF(body.width(), r));
        layer(sheenSlot, upperHalf, Qt::white, 0.03 + 0.02 * b, [&](QPainter &p, double o) {
            QLinearGradient sheen(c.x(), c.y() - r, c.x(), c.y());
            sheen.setStops(fadingStops(Qt::white, o));
            fillBody(p, c, r, sheen);
        });
    }

    // Scan line: a chord of the body, sweeping down and up with the pulse.
    if (status == VpnStatus::connecting) {
        const double dy = (2.0 * b - 1.0) * 0.9 * r;
        const double halfChord = std::sqrt(r * r - dy * dy);
        painter.setPen(QPen(atOpacity(colours.accent, 0.12 + 0.08 * b), 1.0, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(c.x() - halfChord, c.y() + dy), QPointF(c.x() + halfChord, c.y() + dy));
    }

    // Shutdown veil.
    if (shutdown > 0.0)
        layer(veilSlot, body, Qt::black, 0.92 * shutdown,
              [&](QPainter &p, double o) { fillBody(p, c, r, atOpacity(Qt::black, o)); });

    // Rim and glass highlights: the same in every frame.
    layer(glassSlot, body, Qt::transparent, 1.0, [&](QPainter &p, double) {
        strokeCircle(p, c, r - 0.25, 0.5, outerRim);
        strokeCircle(p, c, r - 2.5, 0.5, innerRim);
        fillBody(p, c, r,
                 radialGradient(c + QPointF(-0.5 * r, -0.58 * r), 0.96 * r,
                                {{0.0, QColor::fromRgba(0x26FFFFFF)},
                                 {0.3, QColor::fromRgba(0x09FFFFFF)},
                                 {1.0, clearWhite}}));
        // The small highlight lies wholly inside the body: its own circle suffices.
        drawGlowCircle(p, c + QPointF(-0.42 * r, -0.52 * r), 0.28 * r,
                       {{0.0, QColor::fromRgba(0x1AFFFFFF)}, {1.0, clearWhite}});
        fillBody(p, c, r,
                 radialGradient(c + QPointF(0.52 * r, 0.48 * r), 0.76 * r,
                                {{0.0, QColor::fromRgba(0x05FFFFFF)}, {1.0, clearWhite}}));
    });

    _drawShield(painter, c, colours.accent, colours.accentLight, r, b, light, cache);
    painter.restore();
}

void OrbPainter::_drawShield(QPainter &painter, QPointF centre, const QColor &accent,
                             const QColor &accentLight, double radius, double breath, double light,
                             LayerCache *cache) const
{
    const double s = 0.52 * radius;
    const double h = 1.18 * s;
    const QPainterPath outline = shieldOutline(centre, s);

    QColor colour = Qt::white;
    double fill = 0.0;
    double o = 0.09;
    switch (status) {
    case VpnStatus::disconnected: break;
    case VpnStatus::connecting:
        colour = accent;
        fill = 0.03 + 0.04 * breath;
        o = 0.2 + 0.2 * breath;
        break;
    case VpnStatus::connected:
        colour = accentLight;
        fill = (0.06 + 0.06 * breath) * light;
        o = (0.42 + 0.18 * breath) * light;
        break;
    case VpnStatus::disconnecting:
        colour = accent;
        o = 0.1;
        break;
    }

    // Fill and outline only fade with the breath, so both go through the cache.
    const QRectF bounds = outline.boundingRect().adjusted(-1.0, -1.0, 1.0, 1.0);
    LayerCache::paint(cache, painter,
                      {shieldFillSlot, bounds, colour.rgba(),
                       [&](QPainter &p, double opacity) {
                           p.setPen(Qt::NoPen);
                           p.setBrush(atOpacity(colour, opacity));
                           p.drawPath(outline);
                       }},
                      fill);
    LayerCache::paint(
        cache, painter,
        {shieldLineSlot, bounds, colour.rgba(),
         [&](QPainter &p, double opacity) {
             p.setPen(QPen(atOpacity(colour, opacity), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.setBrush(Qt::NoBrush);
             p.drawPath(outline);
         }},
        o);
    // A hairline circle is drawn segment by segment, its joints blended twice; a
    // copy at an opacity would blend them differently, so it is drawn as it is.
    strokeCircle(painter, QPointF(centre.x(), centre.y() - 0.06 * h), 0.06 * s, 1.0,
                 atOpacity(colour, 0.85 * o));
}
