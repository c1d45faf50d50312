#pragma once

#include "engine/engine_runner.h"
#include "engine/service_message.h"
#include "service/caller_identity.h"
#include "support/task_scope.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <list>
#include <memory>
#include <optional>

class Clock;
class EngineGuard;
class QLocalSocket;
class SingBoxRunner;

// The machine's one engine and the callers that steer it. A caller greets with the
// protocol's version within a few seconds, then asks to connect (an engine and a
// subscription link, never a document: the service builds sing-box's configuration
// itself), to disconnect, for the status or for the log. The caller whose connect started
// the engine owns it; what becomes of the engine goes to the owner's connections, and a new
// owner starts with an empty log. Another account (or Windows session) gets "busy" with the
// owner's name, and an administrator takes the engine over. A caller that leaves leaves the
// engine running; the next one of the same owner finds it in the status. A caller that
// does not read what it is sent is read no further, and closed if that lasts.
//
// The guard (EngineGuard) holds from an owner's connect to its disconnect: nothing leaves
// the machine but through the tunnel meanwhile, whatever happens to the engine, the
// client or the service. Every caller may see it; who may steer the engine may set it or
// lift it.
class EngineService : public QObject {
    Q_OBJECT
public:
    // sing-box from `engineDirectory`; its configuration in `configDirectory`, which only
    // the service may write; `guard` keeps the traffic in the tunnel.
    EngineService(Clock &clock, const QString &engineDirectory, const QString &configDirectory,
                  std::unique_ptr<EngineGuard> guard, QObject *parent = nullptr);
    ~EngineService() override;

    // A caller's connection; the service owns it from here.
    void addCaller(QLocalSocket *socket, const CallerIdentity &caller);
    // The engine stops, gracefully; completes once it has.
    QCoro::Task<> stopEngine();
    // A Windows logon session has ended: an engine its owner started there stops.
    void endSession(qint64 session);
    // The last session of `account` on this machine has ended: an engine it owns stops.
    void endAccount(const QString &account);

private:
    struct Caller;

    void _read(Caller &caller);
    void _handle(Caller &caller, const QJsonObject &message);
    void _greet(Caller &caller, const QJsonObject &message);
    // Each finds its caller again by number after its wait: the caller may have left.
    QCoro::Task<> _connect(quint64 callerNumber, QJsonValue id, EngineRequest request);
    // The engine stops; at the user's disconnect (`protectionEnds`) the guard lifts too.
    QCoro::Task<> _stop(quint64 callerNumber, QJsonValue id, bool protectionEnds);
    QCoro::Task<> _sendLog(quint64 callerNumber, QJsonValue id);
    void _setGuard(Caller &caller, const QJsonValue &id, bool allowLan, bool lockdown);
    void _unblock(Caller &caller, const QJsonValue &id);
    void _sendToEveryone(const QJsonObject &message);
    // May `caller` steer the engine now? Answers the refusal itself when not.
    bool _mayControl(Caller &caller, const QJsonValue &id);
    void _reply(Caller &caller, const QJsonValue &id, const EngineOutcome &failure = std::nullopt);
    // The owner's hold ends; its connections but `except` hear `failure`, or without one
    // that the engine is idle.
    void _releaseOwner(const Caller *except, const EngineOutcome &failure = std::nullopt);
    // The status as `caller` may see it: the engine's state, and whose it is.
    QJsonObject _status(const CallerIdentity &caller) const;
    void _send(Caller &caller, const QJsonObject &message);
    void _sendToOwner(const QJsonObject &message);
    // Reading resumes once a caller's backlog has gone down.
    void _drained(Caller &caller);
    void _close(Caller &caller, const QString &reason);
    void _forget(Caller *caller);
    void _handleState(const EngineState &state);
    void _handleFailure(const EngineFailure &failure);
    // The owner is gone from the machine: its engine stops, and `why` goes to the log.
    void _stopForGoneOwner(const QString &why);
    // The connected caller with that number; null once it has left.
    Caller *_callerNumbered(quint64 number) const;

    Clock &_clock;
    std::unique_ptr<EngineGuard> _guard;
    std::unique_ptr<SingBoxRunner> _runner;
    std::optional<CallerIdentity> _owner; // whose connect started the engine that runs
    QString _note;                        // the owner's, given back in its status
    std::list<std::unique_ptr<Caller>> _callers;
    quint64 _lastCallerNumber = 0;
    TaskScope _scope;
};
