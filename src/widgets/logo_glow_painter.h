#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The breathing glow behind the header logo: a circle of 0.8 × the square's
// width around its centre.
struct LogoGlowPainter {
    QColor color = QColor::fromRgba(0xFFBF5AF2);
    double intensity = 0.0;

    void paint(QPainter &painter, const QRectF &square) const;
};
