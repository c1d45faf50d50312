#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

class VpnController;

// Calls `onTick` at every whole `period` of the time the tunnel has been up, while
// running and the tunnel is up: a clock shown in seconds never skips or repeats one.
// Stopped, no tick is left pending: its timer goes with it.
class UpTimeTicks {
public:
    UpTimeTicks(VpnController &controller, std::chrono::milliseconds period, std::function<void()> onTick);

    void setRunning(bool running);

private:
    void _schedule();

    VpnController &_controller;
    std::chrono::milliseconds _period;
    std::function<void()> _onTick;
    // The pending tick's context while running: dropping it drops the tick.
    std::unique_ptr<QObject> _running;
};
