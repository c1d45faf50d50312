#pragma once

#include <QEasingCurve>

// The named curves of the design, as cubic Béziers where Qt has no exact preset.
namespace curves {

QEasingCurve easeIn();                   // (0.42, 0, 1, 1)
QEasingCurve easeOut();                  // (0, 0, 0.58, 1)
QEasingCurve easeInOut();                // (0.42, 0, 0.58, 1)
QEasingCurve easeOutCubic();             // (0.215, 0.61, 0.355, 1)
QEasingCurve easeInCubic();              // (0.55, 0.055, 0.675, 0.19)
QEasingCurve easeInOutCubicEmphasized(); // two cubic segments through (0.166666, 0.4)

} // namespace curves
