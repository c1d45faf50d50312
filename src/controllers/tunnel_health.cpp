#include "controllers/tunnel_health.h"

#include "support/clock.h"
#include "support/task_scope.h"

TunnelHealth::TunnelHealth(Clock &clock, Probe probe, WallClock wallClock, QObject *parent)
    : QObject(parent),
      _clock(clock),
      _probeExit(std::move(probe)),
      _wallClock(std::move(wallClock))
{
}

TunnelHealth::~TunnelHealth() = default;

bool TunnelHealth::watch(Counters counters)
{
    stop();
    if (!_probeExit || !counters || !counters())
        return false;
    _counters = std::move(counters);
    _timers = std::make_unique<QObject>();
    const Generation::Token watch = _watches.newest();
    _scheduleSample(watch);
    _follow(_judge.start(_clock.nowMs(), _wallClock()), watch);
    return true;
}

void TunnelHealth::stop()
{
    _watches.next();
    _timers.reset();
    _counters = nullptr;
    _confirmed = false;
    if (_stalled) {
        _stalled = false;
        emit stalledChanged(false);
    }
}

void TunnelHealth::probeNow()
{
    if (watching())
        _follow(_judge.nudged(_clock.nowMs()), _watches.newest());
}

void TunnelHealth::_scheduleSample(Generation::Token watch)
{
    _clock.singleShot(HealthJudge::samplePeriod, _timers.get(), [this, watch] {
        if (!watch.current())
            return;
        _scheduleSample(watch);
        _follow(_judge.sample(_clock.nowMs(), _wallClock(), _counters()), watch);
    });
}

void TunnelHealth::_follow(HealthJudge::Step step, Generation::Token watch)
{
    if (step.woke)
        emit woke();
    if (watch.current() && step.probe)
        TaskScope::launch(_probe(watch));
    if (watch.current())
        _settle(watch);
}

QCoro::Task<> TunnelHealth::_probe(Generation::Token watch)
{
    const bool answered = co_await _probeExit();
    if (!watch.current())
        co_return;
    _follow(_judge.probed(_clock.nowMs(), answered), watch);
}

// What the judge now holds, told once per change.
void TunnelHealth::_settle(Generation::Token watch)
{
    const bool stalled = _judge.verdict() == HealthJudge::Verdict::dead;
    if (stalled != _stalled) {
        _stalled = stalled;
        emit stalledChanged(stalled);
    }
    // A listener may have ended the watch meanwhile.
    if (watch.current() && _judge.confirmed() && !_confirmed) {
        _confirmed = true;
        emit confirmed();
    }
}
