#pragma once

#include "support/clock.h"

#include <QPointer>
#include <chrono>
#include <functional>
#include <map>

// Virtual time for tests: nothing happens until advance() moves the clock, which
// fires due timers and frames in time order and lets posted events run between them.
class VirtualClock : public Clock {
public:
    qint64 nowMs() const override { return _now; }
    void singleShot(std::chrono::milliseconds delay, const QObject *context, Callback callback) override;

    void advance(std::chrono::milliseconds by);
    // Runs posted events (coroutine resumptions, queued signals) without moving time.
    static void settle();
    // For tests with real parts (HTTP, a child's output and exit): real events and
    // virtual timers both move on, 20 ms at a time, until `done` or 10 s of virtual time.
    bool runUntil(const std::function<bool()> &done);

    int pendingTimers() const { return int(_timers.size()); }
    int framesDelivered() const { return _frames; }

protected:
    void framesNeeded(bool needed) override;

private:
    struct Timer {
        bool guarded;
        QPointer<const QObject> context;
        Callback callback;
    };
    qint64 _now = 0;
    quint64 _sequence = 0;
    std::multimap<std::pair<qint64, quint64>, Timer> _timers;
    qint64 _nextFrame = -1;
    int _frames = 0;
};
