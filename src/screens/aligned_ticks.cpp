#include "screens/aligned_ticks.h"

#include "support/clock.h"

AlignedTicks::AlignedTicks(Clock &clock, std::chrono::milliseconds period, Anchor anchor,
                           std::function<void()> onTick)
    : _clock(clock),
      _period(period),
      _anchor(std::move(anchor)),
      _onTick(std::move(onTick))
{
}

void AlignedTicks::setRunning(bool running)
{
    if (running == bool(_running))
        return;
    _running = running ? std::make_unique<QObject>() : nullptr;
    _schedule();
}

void AlignedTicks::_schedule()
{
    const std::optional<qint64> anchor = _anchor();
    if (!anchor || !_running)
        return;
    const qint64 period = _period.count();
    // Before the anchor as after it: the next whole period away from it.
    const qint64 into = ((_clock.nowMs() - *anchor) % period + period) % period;
    _clock.singleShot(std::chrono::milliseconds{period - into}, _running.get(), [this] {
        _onTick();
        _schedule();
    });
}
