/*
 * Layers two concentric glows, sized by the area's width but placed by its height: in a 400 × 800
 * area at the origin the centre is (200, 280) and the radii are 460 and 220.
 */
#include "widgets/auth_bg_painter.h"

#include "widgets/paint_helpers.h"
#include "widgets/palette.h"

#include <QPainter>

void AuthBgPainter::paint(QPainter &painter, const QRectF &area) const
{
    const double w = area.width();
    const QPointF centre(area.left() + w / 2.0, area.top() + 0.35 * area.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    drawGlowCircle(painter, centre, 1.15 * w,
                   {{0.0, atOpacity(palette::speedAccent, 0.09)},
                    {0.4, atOpacity(palette::speedAccent, 0.03)},
                    {1.0, atOpacity(palette::speedAccent, 0.0)}});
    drawGlowCircle(painter, centre, 0.55 * w, fadingStops(palette::speedAccentLight, 0.05));
    painter.restore();
}
