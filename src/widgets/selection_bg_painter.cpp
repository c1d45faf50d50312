/*
 * Draws the glow in proportion to the area and restores the painter's state afterwards.
 */
#include "widgets/selection_bg_painter.h"

#include "widgets/paint_helpers.h"
#include "widgets/palette.h"

#include <QPainter>

void SelectionBgPainter::paint(QPainter &painter, const QRectF &area) const
{
    const double w = area.width();
    // An area 400 by 800 at the origin gives centre (340, -40), radius 320.
    const QPointF centre(area.left() + 0.85 * w, area.top() - 0.05 * area.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    drawGlowCircle(painter, centre, 0.8 * w, fadingStops(palette::speedAccent, 0.06));
    painter.restore();
}
