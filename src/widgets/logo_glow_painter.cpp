#include "widgets/logo_glow_painter.h"

#include "widgets/layer_cache.h"
#include "widgets/paint_helpers.h"

#include <QPainter>

void LogoGlowPainter::paint(QPainter &painter, const QRectF &square, LayerCache *cache) const
{
    if (intensity <= 0.0)
        return;
    const QPointF centre = square.center();
    const double radius = 0.8 * square.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    LayerCache::paint(cache, painter,
                      {0, QRectF(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)),
                       color.rgba(),
                       [&](QPainter &p, double opacity) {
                           drawGlowCircle(p, centre, radius,
                                          {{0.0, atOpacity(color, opacity)},
                                           {0.45, atOpacity(color, 0.35 * opacity)},
                                           {1.0, atOpacity(color, 0.0)}});
                       }},
                      intensity);
    painter.restore();
}
