#pragma once

#include <QObject>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clock;

// Calls `onTick` at every whole `period` counted from an anchor time, while running and the
// anchor is known: a clock shown in seconds never skips or repeats one, whether it counts up
// from the tunnel's start or down to a recovery's next try. Stopped, no tick is left
// pending: its timer goes with it.
class AlignedTicks {
public:
    // Clock::nowMs() of the anchor; none while there is nothing to count.
    using Anchor = std::function<std::optional<qint64>()>;

    AlignedTicks(Clock &clock, std::chrono::milliseconds period, Anchor anchor, std::function<void()> onTick);

    void setRunning(bool running);

private:
    void _schedule();

    Clock &_clock;
    std::chrono::milliseconds _period;
    Anchor _anchor;
    std::function<void()> _onTick;
    // The pending tick's context while running: dropping it drops the tick.
    std::unique_ptr<QObject> _running;
};
