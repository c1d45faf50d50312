#pragma once

#include "support/clock.h"
#include "support/wait_list.h"

#include <QEasingCurve>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// A value from 0 to 1 driven by frames of the Clock. One type serves the orb's
// pulse/ripple/shutdown and every screen animation. It ticks only while a run is
// under way, so an idle animation costs nothing.
class AnimationController : public QObject {
    Q_OBJECT
public:
    AnimationController(Clock &clock, std::chrono::milliseconds duration, QObject *parent = nullptr);
    ~AnimationController() override;

    double value() const { return _value; }
    std::chrono::milliseconds duration() const { return _duration; }
    bool isAnimating() const { return _run.has_value(); }

    // The awaitable result of a run: true when the run reached its end, false when
    // it was stopped, replaced or destroyed first.
    using Completion = WaitList::Awaiter;

    Completion forward(std::optional<double> from = std::nullopt);
    Completion reverse(std::optional<double> from = std::nullopt);
    Completion animateTo(double target, std::optional<std::chrono::milliseconds> duration = {},
                         QEasingCurve curve = QEasingCurve(QEasingCurve::Linear));
    // Back and forth between 0 and 1 (one duration each way) until stopped,
    // starting from the current value towards 1.
    void repeatBackAndForth();
    void stop();
    void setValue(double value);

signals:
    void valueChanged();

private:
    struct Run {
        double from;
        double to;
        qint64 lengthMs;
        QEasingCurve curve;
        bool bouncing = false;
        bool rising = true;
    };

    Completion _startRun(Run run);
    void _onTick(qint64 elapsedMs);
    void _finishRun(bool completed);
    void _assign(double value);

    Clock &_clock;
    std::chrono::milliseconds _duration;
    std::unique_ptr<Ticker> _ticker;
    double _value = 0.0;
    std::optional<Run> _run;
    qint64 _runOffsetMs = 0;
    WaitList _waiters;
};
