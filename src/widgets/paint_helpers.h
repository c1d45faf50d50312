#pragma once

#include <QColor>
#include <QGradientStops>
#include <QPointF>

class QImage;
class QPainter;
class QPoint;
class QRect;

// Small pieces of colour arithmetic and drawing that the orb, the logo glow and
// the backdrops share.

// The eased 0..1 value every state-animated drawing follows: as `pulse` runs
// 0 → 1 → 0, breath eases 0 → 1 → 0.
double breath(double pulse);

// The breath in 64ths. What only fades with the breath moves by at most 0.2 of
// opacity per layer over a whole breath, under one level of 8-bit colour per step
// and a few where the orb's layers stack, too little to see, so it needs a new
// frame only when the step changes. Every breathing drawing counts the same
// steps, so their repaints fall on the same frames: about twenty a second instead
// of one per tick.
int breathStep(double pulse);

// `color` with its alpha replaced by `opacity`, clamped to 0..1.
QColor atOpacity(const QColor &color, double opacity);

// The colour `t` of the way from `from` to `to`, channel by channel.
QColor mixColors(const QColor &from, const QColor &to, double t);

// Two stops: `color` at `opacity` in the middle, fading to transparent at the rim.
QGradientStops fadingStops(const QColor &color, double opacity);

// A filled circle whose radial gradient runs from the centre (stop 0) to the rim (stop 1).
void drawGlowCircle(QPainter &painter, QPointF centre, double radius, const QGradientStops &stops);

// A stroked circle.
void strokeCircle(QPainter &painter, QPointF centre, double radius, double width, const QColor &color);

// Copies `source` of `image` (device pixels; the image's own pixel ratio is not
// looked at) with its top left on the device pixel `at`, at the painter's
// opacity. Under the pixel ratio's scale the raster engine resamples a picture
// even where every pixel lands on one of the device's, several times the cost of
// the plain blend this is.
void drawDevicePixels(QPainter &painter, QPoint at, const QImage &image, const QRect &source);
