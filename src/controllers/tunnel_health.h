#pragma once

#include "support/generation.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

class Clock;

// Whether traffic flows through a tunnel that is up. Watched only while it is up: a check
// every 15 s, none while it is down (no timer stays behind). Two failed checks in a row
// make it stalled; the first that passes makes it flow again.
class TunnelHealth : public QObject {
    Q_OBJECT
public:
    // True when traffic went through; bounded in time by the check itself.
    using Check = std::function<QCoro::Task<bool>()>;

    TunnelHealth(Clock &clock, Check check, QObject *parent = nullptr);
    ~TunnelHealth() override;

    // The tunnel came up: checks begin, from a tunnel taken to be flowing.
    void watch();
    // The tunnel is down: no check runs or waits; not stalled.
    void stop();
    bool stalled() const { return _stalled; }

    static constexpr std::chrono::seconds checkPeriod{15};

signals:
    void stalledChanged(bool stalled);

private:
    void _scheduleCheck(Generation::Token watch);
    QCoro::Task<> _check(Generation::Token watch);
    void _setStalled(bool stalled);

    Clock &_clock;
    Check _checkTraffic;
    Generation _watches;
    // The context of the pending check's timer: dropping it drops the timer.
    std::unique_ptr<QObject> _timers;
    int _failuresInARow = 0;
    bool _stalled = false;
};
