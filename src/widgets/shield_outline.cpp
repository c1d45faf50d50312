/*
 * Builds the shield as one closed path, clockwise from the top left, with every measure scaled
 * from the width.
 */
#include "widgets/shield_outline.h"

QPainterPath shieldOutline(QPointF centre, double width)
{
    const double s = width;
    const double h = 1.18 * s;
    const double cx = centre.x();
    const double left = cx - s / 2.0;
    const double right = cx + s / 2.0;
    const double top = centre.y() - h / 2.0;
    const double tip = centre.y() + h / 2.0;
    // The corner's inset along the top; at width 100 it is 12, against 11.8 down the side, so
    // corners look evenly round.
    const double k = 0.12 * s;

    QPainterPath outline;
    outline.moveTo(left + k, top);
    outline.lineTo(right - k, top);
    outline.quadTo(right, top, right, top + 0.1 * h);
    outline.lineTo(right, top + 0.52 * h);
    outline.cubicTo(right, top + 0.78 * h, cx + 0.18 * s, tip - 0.06 * h, cx, tip);
    // Mirrors the curve above about cx; change both together.
    outline.cubicTo(cx - 0.18 * s, tip - 0.06 * h, left, top + 0.78 * h, left, top + 0.52 * h);
    outline.lineTo(left, top + 0.1 * h);
    outline.quadTo(left, top, left + k, top);
    outline.closeSubpath();
    return outline;
}
