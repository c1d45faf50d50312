#include "screens/up_time_ticks.h"

#include "controllers/vpn_controller.h"

UpTimeTicks::UpTimeTicks(VpnController &controller, std::chrono::milliseconds period,
                         std::function<void()> onTick)
    : _controller(controller),
      _period(period),
      _onTick(std::move(onTick))
{
}

void UpTimeTicks::setRunning(bool running)
{
    if (running == bool(_running))
        return;
    _running = running ? std::make_unique<QObject>() : nullptr;
    _schedule();
}

void UpTimeTicks::_schedule()
{
    const std::optional<qint64> since = _controller.connectedSinceMs();
    if (!since || !_running)
        return;
    Clock &clock = _controller.clock();
    const qint64 period = _period.count();
    const std::chrono::milliseconds untilNext{period - (clock.nowMs() - *since) % period};
    clock.singleShot(untilNext, _running.get(), [this] {
        _onTick();
        _schedule();
    });
}
