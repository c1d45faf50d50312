#pragma once

#include "controllers/health_judge.h"
#include "platform/interface_counters.h"
#include "support/generation.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>

class Clock;

// Watches a tunnel that is up, the way HealthJudge decides: the device's counters every two
// seconds (two small reads, nothing more while all is well) and a probe through the exit
// when they leave a doubt. Nothing runs while no tunnel is watched, nor for a tunnel whose
// device cannot be read (an engine that makes none has nothing to judge).
class TunnelHealth : public QObject {
    Q_OBJECT
public:
    // True when the exit answered; bounded in time by the probe itself.
    using Probe = std::function<QCoro::Task<bool>()>;
    // The tunnel device's counters now; none when it cannot be read.
    using Counters = std::function<std::optional<TrafficCounters>()>;
    // Wall-clock milliseconds, which run on while the machine sleeps.
    using WallClock = std::function<qint64()>;

    TunnelHealth(Clock &clock, Probe probe, WallClock wallClock, QObject *parent = nullptr);
    ~TunnelHealth() override;

    // A tunnel came up: watched from now, probed at once. False when its device cannot be
    // read, so that there is nothing to watch it by. What the first probe brings may end the
    // watch before this returns.
    bool watch(Counters counters);
    // No tunnel: nothing runs or waits; not stalled.
    void stop();
    // The network may have changed: a probe at once.
    void probeNow();
    bool stalled() const { return _stalled; }
    bool watching() const { return _timers != nullptr; }

signals:
    void stalledChanged(bool stalled);
    // The exit answered for the first time since the watch began: this tunnel gets through.
    void confirmed();
    // The clock jumped: the machine slept while the tunnel was up.
    void woke();

private:
    void _scheduleSample(Generation::Token watch);
    void _follow(HealthJudge::Step step, Generation::Token watch);
    QCoro::Task<> _probe(Generation::Token watch);
    void _settle(Generation::Token watch);

    Clock &_clock;
    Probe _probeExit;
    WallClock _wallClock;
    Counters _counters;
    HealthJudge _judge;
    Generation _watches;
    // The context of the pending sample's timer: dropping it drops the timer.
    std::unique_ptr<QObject> _timers;
    bool _stalled = false;
    bool _confirmed = false;
};
