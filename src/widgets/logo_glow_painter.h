#pragma once

#include <QColor>
#include <QRectF>

class LayerCache;
class QPainter;

// The breathing glow behind the header logo: a circle of 0.8 × the square's
// width around its centre.
struct LogoGlowPainter {
    QColor color = QColor::fromRgba(0xFFBF5AF2);
    double intensity = 0.0;

    // A cache kept from frame to frame spares shading the glow again: between
    // frames it only fades.
    void paint(QPainter &painter, const QRectF &square, LayerCache *cache = nullptr) const;
};
