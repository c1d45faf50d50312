/*
 * Draws a snapshot faded, scaled and shifted, leaving the painter's state as it was.
 */
#include "widgets/snapshot_painter.h"

#include <QPainter>

void paintSnapshot(QPainter &painter, const QRectF &area, const QPixmap &snapshot, const SnapshotLook &look)
{
    if (snapshot.isNull() || look.opacity <= 0.0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Multiplied, so a fade already set on the painter still counts.
    painter.setOpacity(painter.opacity() * look.opacity);
    const QPointF centre = area.center();
    // The shift comes before the scale, so offsetY is not scaled with the picture.
    painter.translate(centre.x(), centre.y() + look.offsetY);
    painter.scale(look.scale, look.scale);
    painter.translate(-centre.x(), -centre.y());
    painter.drawPixmap(area, snapshot, QRectF(snapshot.rect()));
    painter.restore();
}
