#pragma once

#include <QPixmap>
#include <QRectF>

class QPainter;

// How a snapshot of a page or layer is drawn in one frame of its transition.
struct SnapshotLook {
    double opacity = 1.0;
    double scale = 1.0;   // about the centre of the area
    double offsetY = 0.0; // logical pixels, positive is down
};

void paintSnapshot(QPainter &painter, const QRectF &area, const QPixmap &snapshot, const SnapshotLook &look);
