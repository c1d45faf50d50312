#pragma once

#include "support/animation_controller.h"

#include <QColor>
#include <QEasingCurve>
#include <chrono>
#include <functional>

// Straight-line blend between two values; colours blend per channel.
inline double lerpValue(double a, double b, double t) { return a + (b - a) * t; }
QColor lerpValue(const QColor &a, const QColor &b, double t);

// A value that glides to each new target over a fixed duration on a curve,
// starting from whatever it shows at that moment. It ticks only while gliding.
template <typename T>
class ImplicitAnimation {
public:
    ImplicitAnimation(Clock &clock, std::chrono::milliseconds duration, QEasingCurve curve, T initial,
                      std::function<void()> onChange)
        : _controller(clock, duration),
          _curve(std::move(curve)),
          _from(initial),
          _to(initial)
    {
        _controller.setValue(1.0);
        QObject::connect(&_controller, &AnimationController::valueChanged,
                         [onChange = std::move(onChange)] { onChange(); });
    }

    T value() const { return lerpValue(_from, _to, _curve.valueForProgress(_controller.value())); }
    const T &target() const { return _to; }
    bool isAnimating() const { return _controller.isAnimating(); }

    void setTarget(const T &target)
    {
        if (target == _to)
            return;
        _from = value();
        _to = target;
        _controller.forward(0.0);
    }

    // Shows `value` at once, without gliding.
    void jumpTo(const T &value)
    {
        _from = value;
        _to = value;
        _controller.stop();
        _controller.setValue(1.0);
    }

private:
    AnimationController _controller;
    QEasingCurve _curve;
    T _from;
    T _to;
};
