#include "widgets/aurora_painter.h"

#include "widgets/layer_cache.h"
#include "widgets/paint_helpers.h"
#include "widgets/palette.h"

#include <QPainter>

namespace {
// The backdrop's blue is a little greener than BUNKER's accent.
const QColor bunkerBackdrop = QColor::fromRgba(0xFF55D4FA);
} // namespace

void AuroraPainter::paint(QPainter &painter, const QRectF &area, LayerCache *cache) const
{
    if (status == VpnStatus::disconnected)
        return;
    const bool bunker = engine == EngineType::bunkerVless;
    const QColor colour = bunker ? bunkerBackdrop : palette::speedAccent;
    const QColor light = bunker ? palette::bunkerAccentLight : palette::speedAccentLight;
    const double h = area.height();
    const QPointF centre(area.left() + area.width() / 2.0, area.top() + 0.42 * h);
    const double b = breath(pulse);

    // One glow circle, faded to `opacity`. The glows may reach beyond the area;
    // only the area is kept. Its look is its colour and radius, which the state
    // fixes (state in the top bits, the colour below).
    int slot = 0;
    auto radial = [&](const QColor &glow, double radius, double opacity) {
        const quint64 look = (quint64(status) << 32) | glow.rgba();
        LayerCache::paint(cache, painter,
                          {slot++, area, look,
                           [&](QPainter &p, double o) {
                               drawGlowCircle(p, centre, radius, fadingStops(glow, o));
                           }},
                          opacity);
    };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (status) {
    case VpnStatus::disconnected:
        break;
    case VpnStatus::connecting:
        radial(colour, 0.55 * h, 0.018 + 0.022 * b);
        break;
    case VpnStatus::connected:
        radial(colour, 0.8 * h, 0.014 + 0.01 * b);
        radial(light, 0.35 * h, 0.028 + 0.018 * b);
        break;
    case VpnStatus::disconnecting:
        radial(colour, 0.5 * h, 0.018 * (1.0 - b));
        break;
    }
    painter.restore();
}
