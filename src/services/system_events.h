#pragma once

#include <QObject>
#include <chrono>
#include <optional>

class Clock;

// What the machine tells about itself that a tunnel must answer at once: it woke from sleep,
// or the network it is on may have changed. Sleep and wake come from logind on the system
// bus (Linux) or the power broadcasts (Windows), network changes from Qt's network
// information backend; a source that is not there says so once in the log, and the rest go
// on. Bursts come out as one: the sources telling of one wake give one resumed(), and a
// network that flaps gives networkChanged() at once and then at most once a window, with one
// more at the end of a window in which it changed again, so the last change is never lost.
class SystemEvents : public QObject {
    Q_OBJECT
public:
    // Wakes closer together than this with no sleep between them are the same wake.
    static constexpr std::chrono::milliseconds wakeWindow{10000};
    static constexpr std::chrono::milliseconds networkWindow{1500};

    explicit SystemEvents(Clock &clock, QObject *parent = nullptr);

signals:
    void resumed();
    // The network the machine is on may have changed: network_identity says whether it did.
    void networkChanged();

private:
    void _watchSleep(); // the platform's source, in system_events_{posix,windows}.cpp
    void _watchNetwork();
    void _noteSleep();
    void _noteWake();
    void _noteNetworkChange();
    void _tellNetworkChanged();

    Clock &_clock;
    std::optional<qint64> _lastWake; // when resumed() was last told
    bool _sleptSinceWake = false;
    bool _networkWindowOpen = false;   // networkChanged() was told less than a window ago
    bool _networkChangedSince = false; // and the network changed again since
};
