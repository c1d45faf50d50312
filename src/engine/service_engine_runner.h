#pragma once

#include "engine/engine_runner.h"
#include "engine/service_message.h"
#include "support/task_scope.h"
#include "support/wait_list.h"

#include <QJsonObject>
#include <QLocalSocket>
#include <chrono>
#include <deque>
#include <memory>

class Clock;

// The engine as lumiva-vpn-service runs it: the service owns sing-box for the machine,
// builds its configuration from the engine and link sent to it, and tells its owner what
// becomes of it. The client keeps no engine of its own: it leaves nothing behind when it
// goes, and finds a tunnel it left up in the service's greeting. Every request has a
// deadline; a service that lets one pass is taken for gone. One that goes away is met
// again after a growing pause, so the next start finds it back.
class ServiceEngineRunner : public EngineRunner {
    Q_OBJECT
public:
    ServiceEngineRunner(Clock &clock, QString address, QObject *parent = nullptr);
    ~ServiceEngineRunner() override;

    // Connects and greets within `patience`, without holding up the event loop; why it
    // could not, or none.
    QCoro::Task<std::optional<QString>> meet(std::chrono::milliseconds patience);
    // Connected and greeted.
    bool met() const { return _greeted && _socket.state() == QLocalSocket::ConnectedState; }
    const QString &address() const { return _address; }

    QCoro::Task<EngineOutcome> start(EngineRequest request) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> stopProtecting() override;
    QCoro::Task<std::variant<QString, EngineFailure>> log() override;
    QCoro::Task<std::optional<QString>> adopt() override;
    EngineState state() const override { return _state; }
    GuardStatus guard() const override { return _guard; }
    QCoro::Task<EngineOutcome> configureGuard(bool allowLan, bool lockdown) override;
    QCoro::Task<EngineOutcome> unblock() override;

signals:
    // The connection to the service closed: it stopped, restarted or closed on this client.
    void lost(const QString &why);

private:
    struct Pending {
        qint64 id = 0; // 0: the greeting
        std::optional<QJsonObject> reply;
        WaitList done;
    };

    // The service's reply to `request` within `patience`; none when it is gone first or
    // lets the time pass (and is then taken for gone).
    QCoro::Task<std::optional<QJsonObject>> _ask(QJsonObject request, std::chrono::milliseconds patience);
    // A stop ("stop") or the user's disconnect ("disconnect"): the service lifts the guard
    // only at the second.
    QCoro::Task<> _stopBy(QString request);
    // Waits for `pending`'s reply for `patience` at most.
    QCoro::Task<std::optional<QJsonObject>> _await(std::shared_ptr<Pending> pending,
                                                   std::chrono::milliseconds patience);
    void _read();
    void _handle(const QJsonObject &message);
    void _handleLoss(const QString &why);
    void _takeGuard(const QJsonObject &guard);
    void _meetAgainLater();
    QCoro::Task<> _meetAgain();

    Clock &_clock;
    const QString _address;
    QLocalSocket _socket;
    ServiceMessageReader _reader;
    qint64 _nextId = 1;
    std::deque<std::shared_ptr<Pending>> _pending;
    QJsonObject _greeting; // the status the service gave when this client met it
    bool _greeted = false;
    EngineState _state;
    GuardStatus _guard; // as the service last told it; a service gone left its rules in force
    std::chrono::milliseconds _pause{0}; // before meeting a lost service again
    bool _meetingAgain = false;
    TaskScope _scope;
};
