#pragma once

#include <QRectF>

class QPainter;

// The server selection screen's fixed backdrop: one purple glow centred just
// above the top edge near the right side. Depends on nothing but the area's size.
struct SelectionBgPainter {
    void paint(QPainter &painter, const QRectF &area) const;
};
