#include "widgets/logo_painter.h"

#include <QPainter>

void LogoPainter::paint(QPainter &painter, const QRectF &rect) const
{
    if (image.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Screen);
    painter.drawImage(rect, image);
    painter.restore();
}
