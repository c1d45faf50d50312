#include "support/animation_controller.h"

#include <algorithm>
#include <cmath>

AnimationController::AnimationController(Clock &clock, std::chrono::milliseconds duration, QObject *parent)
    : QObject(parent),
      _clock(clock),
      _duration(duration)
{
    _ticker = std::make_unique<Ticker>(clock, [this](qint64 elapsed) { this->_onTick(elapsed); });
}

AnimationController::~AnimationController() { _finishRun(false); }

AnimationController::Completion AnimationController::forward(std::optional<double> from)
{
    if (from)
        _assign(*from);
    return _startRun({_value, 1.0, qint64(std::llround((1.0 - _value) * double(_duration.count()))),
                      QEasingCurve(QEasingCurve::Linear)});
}

AnimationController::Completion AnimationController::reverse(std::optional<double> from)
{
    if (from)
        _assign(*from);
    return _startRun({_value, 0.0, qint64(std::llround(_value * double(_duration.count()))),
                      QEasingCurve(QEasingCurve::Linear)});
}

AnimationController::Completion AnimationController::animateTo(
    double target, std::optional<std::chrono::milliseconds> duration, QEasingCurve curve)
{
    const qint64 length = duration
                              ? duration->count()
                              : qint64(std::llround(std::abs(target - _value) * double(_duration.count())));
    return _startRun({_value, target, length, std::move(curve)});
}

void AnimationController::repeatBackAndForth()
{
    Run run{0.0, 1.0, _duration.count(), QEasingCurve(QEasingCurve::Linear)};
    run.bouncing = true;
    _startRun(std::move(run));
    // Enter the cycle at the current value, moving up.
    _runOffsetMs = qint64(std::llround(_value * double(_duration.count())));
}

AnimationController::Completion AnimationController::_startRun(Run run)
{
    _finishRun(false);
    _runOffsetMs = 0;
    if (run.lengthMs <= 0 && !run.bouncing) {
        _assign(run.to);
        Completion done = _waiters.wait();
        done.slot->completed = true;
        // An empty run completes at once; resume through the loop like any other.
        QMetaObject::invokeMethod(
            this, [this] { _waiters.resumeAll(true); }, Qt::QueuedConnection);
        return done;
    }
    _run = std::move(run);
    _ticker->stop();
    _ticker->start();
    return _waiters.wait();
}

void AnimationController::_onTick(qint64 elapsedMs)
{
    if (!_run)
        return;
    const Run &run = *_run;
    const qint64 t = elapsedMs + _runOffsetMs;
    if (run.bouncing) {
        const qint64 period = std::max<qint64>(1, run.lengthMs);
        const qint64 phase = t % (2 * period);
        const double v =
            phase < period ? double(phase) / double(period) : 2.0 - double(phase) / double(period);
        _assign(v);
        return;
    }
    if (t >= run.lengthMs) {
        const double end = run.to;
        _run.reset();
        _ticker->stop();
        _assign(end);
        _waiters.resumeAll(true);
        return;
    }
    const double progress = run.curve.valueForProgress(double(t) / double(run.lengthMs));
    _assign(run.from + (run.to - run.from) * progress);
}

void AnimationController::stop() { _finishRun(false); }

void AnimationController::setValue(double value)
{
    _finishRun(false);
    _assign(value);
}

void AnimationController::_finishRun(bool completed)
{
    if (_run) {
        _run.reset();
        _ticker->stop();
    }
    _waiters.resumeAll(completed);
}

void AnimationController::_assign(double value)
{
    value = std::clamp(value, 0.0, 1.0);
    if (value == _value)
        return;
    _value = value;
    emit valueChanged();
}
