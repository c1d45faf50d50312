#pragma once

#include "support/generation.h"

#include <QPointer>
#include <chrono>
#include <functional>

class QObject;
class VpnController;

// Calls `onTick` at every whole `period` of the time the tunnel has been up, while
// running and the tunnel is up: a clock shown in seconds never skips or repeats one.
// Stopped, nothing is scheduled again: a tick still pending finds itself stale and ends.
// Ticks are dropped once `context` is gone.
class UpTimeTicks {
public:
    UpTimeTicks(VpnController &controller, std::chrono::milliseconds period, const QObject *context,
                std::function<void()> onTick);

    void setRunning(bool running);

private:
    void _schedule(Generation::Token running);

    VpnController &_controller;
    std::chrono::milliseconds _period;
    QPointer<const QObject> _context;
    std::function<void()> _onTick;
    Generation _runs;
    bool _running = false;
};
