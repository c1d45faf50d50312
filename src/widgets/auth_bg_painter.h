#pragma once

#include <QRectF>

class QPainter;

// The access-key screen's fixed backdrop: a wide purple glow and a lighter core
// around (W/2, 0.35 H). Depends on nothing but the area's size.
struct AuthBgPainter {
    void paint(QPainter &painter, const QRectF &area) const;
};
