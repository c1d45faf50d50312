#include "support/curves.h"

#include <QPointF>

namespace curves {

namespace {
QEasingCurve bezier(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}
} // namespace

QEasingCurve easeIn() { return bezier(0.42, 0.0, 1.0, 1.0); }
QEasingCurve easeOut() { return bezier(0.0, 0.0, 0.58, 1.0); }
QEasingCurve easeInOut() { return bezier(0.42, 0.0, 0.58, 1.0); }
QEasingCurve easeOutCubic() { return bezier(0.215, 0.61, 0.355, 1.0); }
QEasingCurve easeInCubic() { return bezier(0.55, 0.055, 0.675, 0.19); }

QEasingCurve easeInOutCubicEmphasized()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.05, 0.0), QPointF(0.133333, 0.06), QPointF(0.166666, 0.4));
    curve.addCubicBezierSegment(QPointF(0.208333, 0.82), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace curves
