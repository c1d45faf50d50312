#include "screens/up_time_ticks.h"

#include "controllers/vpn_controller.h"

UpTimeTicks::UpTimeTicks(VpnController &controller, std::chrono::milliseconds period, const QObject *context,
                         std::function<void()> onTick)
    : _controller(controller),
      _period(period),
      _context(context),
      _onTick(std::move(onTick))
{
}

void UpTimeTicks::setRunning(bool running)
{
    if (running == _running)
        return;
    _running = running;
    const Generation::Token run = _runs.next();
    if (running)
        _schedule(run);
}

void UpTimeTicks::_schedule(Generation::Token running)
{
    const std::optional<qint64> since = _controller.connectedSinceMs();
    if (!since || !_context)
        return;
    Clock &clock = _controller.clock();
    const qint64 period = _period.count();
    const std::chrono::milliseconds untilNext{period - (clock.nowMs() - *since) % period};
    clock.singleShot(untilNext, _context, [this, running] {
        if (!running.current())
            return;
        _onTick();
        _schedule(running);
    });
}
