#include "widgets/logo_glow_painter.h"

#include "widgets/paint_helpers.h"

#include <QPainter>

void LogoGlowPainter::paint(QPainter &painter, const QRectF &square) const
{
    if (intensity <= 0.0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    drawGlowCircle(painter, square.center(), 0.8 * square.width(),
                   {{0.0, atOpacity(color, intensity)},
                    {0.45, atOpacity(color, 0.35 * intensity)},
                    {1.0, atOpacity(color, 0.0)}});
    painter.restore();
}
