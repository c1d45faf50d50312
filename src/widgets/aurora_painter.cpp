#include "widgets/aurora_painter.h"

#include "widgets/layer_cache.h"
#include "widgets/paint_helpers.h"
#include "widgets/palette.h"

#include <QPainter>
#include <cmath>

namespace {
// The backdrop's blue is a little greener than BUNKER's accent.
const QColor bunkerBackdrop = QColor::fromRgba(0xFF55D4FA);
} // namespace

std::vector<AuroraPainter::Glow> AuroraPainter::glows(double b) const
{
    const bool bunker = engine == EngineType::bunkerVless;
    const QColor colour = bunker ? bunkerBackdrop : palette::speedAccent;
    const QColor light = bunker ? palette::bunkerAccentLight : palette::speedAccentLight;
    switch (status) {
    case VpnStatus::disconnected: return {};
    case VpnStatus::connecting: return {{colour, 0.55, 0.018 + 0.022 * b}};
    case VpnStatus::connected: return {{colour, 0.8, 0.014 + 0.01 * b}, {light, 0.35, 0.028 + 0.018 * b}};
    case VpnStatus::disconnecting: return {{colour, 0.5, 0.018 * (1.0 - b)}};
    }
    return {};
}

std::vector<AuroraPainter::Glow> AuroraPainter::_shownGlows() const
{
    std::vector<Glow> shown = glows(breathStep(pulse) / 64.0);
    for (Glow &glow : shown)
        glow.opacity = double(std::lround(glow.opacity * 255.0)) / 255.0;
    return shown;
}

quint64 AuroraPainter::look() const
{
    quint64 look = quint64(status) | quint64(engine) << 2;
    int shift = 3;
    for (const Glow &glow : _shownGlows()) {
        look |= quint64(std::lround(glow.opacity * 255.0) & 0xFF) << shift;
        shift += 8;
    }
    return look;
}

void AuroraPainter::paint(QPainter &painter, const QRectF &area, LayerCache *cache) const
{
    const double h = area.height();
    const QPointF centre(area.left() + area.width() / 2.0, area.top() + 0.42 * h);
    int slot = 0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Glow &glow : _shownGlows()) {
        // The glows may reach beyond the area; only the area is kept. A glow's
        // picture is its colour and radius, which the state fixes (state in the
        // top bits, the colour below).
        const quint64 look = (quint64(status) << 32) | glow.colour.rgba();
        const double radius = glow.radius * h;
        LayerCache::paint(
            cache, painter,
            {slot++, area, look,
             [&](QPainter &p, double o) { drawGlowCircle(p, centre, radius, fadingStops(glow.colour, o)); }},
            glow.opacity);
    }
    painter.restore();
}
