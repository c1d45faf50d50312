#include "controllers/tunnel_health.h"

#include "support/clock.h"
#include "support/task_scope.h"

TunnelHealth::TunnelHealth(Clock &clock, Check check, QObject *parent)
    : QObject(parent),
      _clock(clock),
      _checkTraffic(std::move(check))
{
}

TunnelHealth::~TunnelHealth() = default;

void TunnelHealth::watch()
{
    stop();
    if (!_checkTraffic)
        return;
    _timers = std::make_unique<QObject>();
    _scheduleCheck(_watches.newest());
}

void TunnelHealth::stop()
{
    _watches.next();
    _timers.reset();
    _failuresInARow = 0;
    _setStalled(false);
}

// The period runs from one check's start to the next, so a check that waits out its
// time-out does not stretch it: a far end that stops answering is stalled in 35 s at most.
void TunnelHealth::_scheduleCheck(Generation::Token watch)
{
    _clock.singleShot(checkPeriod, _timers.get(), [this, watch] {
        if (!watch.current())
            return;
        _scheduleCheck(watch);
        TaskScope::launch(_check(watch));
    });
}

QCoro::Task<> TunnelHealth::_check(Generation::Token watch)
{
    const bool flowing = co_await _checkTraffic();
    if (!watch.current())
        co_return;
    _failuresInARow = flowing ? 0 : _failuresInARow + 1;
    if (flowing || _failuresInARow >= 2)
        _setStalled(!flowing);
}

void TunnelHealth::_setStalled(bool stalled)
{
    if (stalled == _stalled)
        return;
    _stalled = stalled;
    emit stalledChanged(stalled);
}
