/*
 * Stateless colour and drawing helpers. The circle functions leave their pen and brush set on the
 * painter, while drawDevicePixels restores what it changes.
 */
#include "widgets/paint_helpers.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

// Half a cosine wave, flat at both ends: pulse 0.25 gives about 0.146, pulse 0.5 gives 0.5.
double breath(double pulse) { return (1.0 - std::cos(std::numbers::pi * pulse)) / 2.0; }

// Pulse 0.25 gives 9.37, so step 9; a full breath is step 64.
int breathStep(double pulse) { return int(std::lround(breath(pulse) * 64.0)); }

QColor atOpacity(const QColor &color, double opacity)
{
    QColor result = color;
    result.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return result;
}

QColor mixColors(const QColor &from, const QColor &to, double t)
{
    // t is not clamped here, so callers keep it within 0..1.
    auto channel = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()), channel(from.alphaF(), to.alphaF()));
}

QGradientStops fadingStops(const QColor &color, double opacity)
{
    return {{0.0, atOpacity(color, opacity)}, {1.0, atOpacity(color, 0.0)}};
}

void drawGlowCircle(QPainter &painter, QPointF centre, double radius, const QGradientStops &stops)
{
    if (radius <= 0.0)
        return;
    QRadialGradient gradient(centre, radius);
    gradient.setStops(stops);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, radius, radius);
}

void strokeCircle(QPainter &painter, QPointF centre, double radius, double width, const QColor &color)
{
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius, radius);
}

void drawDevicePixels(QPainter &painter, QPoint at, const QImage &image, const QRect &source)
{
    painter.save();
    // Cancels whatever scale follows the world transform, leaving one unit per device pixel; at
    // pixel ratio 2 the world transform becomes a scale of 0.5.
    painter.setWorldTransform(painter.deviceTransform().inverted() * painter.worldTransform());
    painter.drawImage(at, image, source);
    painter.restore();
}
