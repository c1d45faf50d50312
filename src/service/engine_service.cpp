#include "service/engine_service.h"

#include "engine/engine_wire.h"
#include "engine/link_document.h"
#include "engine/sing_box_runner.h"
#include "links/link_scheme.h"
#include "models/enum_names.h"
#include "service/caller_policy.h"
#include "service/engine_guard.h"
#include "service/printable.h"
#include "support/clock.h"

#include <QJsonArray>
#include <QLocalSocket>
#include <QSet>

using namespace std::chrono_literals;

namespace {

using caller_policy::Access;
using caller_policy::Request;

// The longest note an owner may leave with its engine, in UTF-8 bytes.
constexpr qsizetype maxNoteBytes = 4096;
// A caller greets within this, or is closed: a connection that says nothing holds a
// descriptor of the service's for nothing.
constexpr auto helloPatience = 5s;
// What the service holds for a caller that does not read: above this it reads the
// caller's requests no further (so it asks for no more), and a caller that stays above it
// this long is closed.
constexpr qint64 maxUnsentBytes = 256 * 1024;
constexpr auto unreadPatience = 10s;

QString describe(const CallerIdentity &caller)
{
    return QStringLiteral("%1 (account %2, session %3, pid %4)")
        .arg(printable(caller.accountName), printable(caller.account))
        .arg(caller.session)
        .arg(caller.pid);
}

std::optional<EngineType> engineNamed(const QJsonValue &name)
{
    for (const EngineType engine : {EngineType::speedAwg, EngineType::bunkerVless}) {
        if (name.toString() == bareName(engine))
            return engine;
    }
    return std::nullopt;
}

// SPEED goes out through an AWG or WireGuard link, or Hysteria2; BUNKER through VLESS.
bool engineTakes(EngineType engine, const QString &link)
{
    const std::optional<LinkFamily> family = familyOf(link);
    if (!family)
        return false;
    return engine == EngineType::bunkerVless ? *family == LinkFamily::vless : *family != LinkFamily::vless;
}

bool hasOnlyKeys(const QJsonObject &message, const QSet<QString> &keys)
{
    for (auto it = message.begin(); it != message.end(); ++it) {
        if (!keys.contains(it.key()))
            return false;
    }
    return true;
}

// `text`'s end, as long as fits a message once `place` puts it into `message`.
template <typename Place>
QJsonObject withTail(const QJsonObject &message, const QString &text, Place place)
{
    qsizetype keep = text.size();
    for (;;) {
        QJsonObject filled = place(message, text.right(keep));
        if (service_message::encode(filled) || keep == 0)
            return filled;
        keep = keep > 32768 ? 32768 : keep / 2;
    }
}

QJsonObject stateMessage(const EngineState &state)
{
    QJsonObject message = engine_wire::stateToJson(state);
    message[QStringLiteral("type")] = QStringLiteral("state");
    return message;
}

// A failure as a message; the log a start time-out carries is cut to fit.
QJsonObject failureMessage(QJsonObject message, const EngineFailure &failure)
{
    return withTail(message, failure.detail, [&failure](QJsonObject into, const QString &detail) {
        EngineFailure cut = failure;
        cut.detail = detail;
        into[QStringLiteral("failure")] = engine_wire::failureToJson(cut);
        return into;
    });
}

EngineFailure refusal(const QString &why) { return {EngineFailure::Kind::refused, why, std::nullopt}; }

} // namespace

struct EngineService::Caller {
    std::unique_ptr<QLocalSocket, void (*)(QLocalSocket *)> socket{nullptr,
                                                                   [](QLocalSocket *s) { s->deleteLater(); }};
    quint64 number = 0; // never used again, unlike an address once the caller is gone
    CallerIdentity identity;
    ServiceMessageReader reader;
    bool greeted = false;
    bool stalled = false; // its backlog is over the bound: its requests wait
};

namespace {

SingBoxRunner::Options runnerOptions(const QString &engineDirectory, const QString &configDirectory,
                                     EngineGuard &guard)
{
    SingBoxRunner::Options options = SingBoxRunner::Options::forService(engineDirectory, configDirectory);
    // Servers are looked up through the guard, which remembers them for when it drops DNS,
    // and let through by it before the engine starts.
    options.resolve = guard.resolver();
    options.admit = [&guard](QList<EngineServer> servers) { return guard.admit(std::move(servers)); };
    return options;
}

} // namespace

EngineService::EngineService(Clock &clock, const QString &engineDirectory, const QString &configDirectory,
                             std::unique_ptr<EngineGuard> guard, QObject *parent)
    : QObject(parent),
      _clock(clock),
      _guard(std::move(guard)),
      _runner(
          std::make_unique<SingBoxRunner>(clock, runnerOptions(engineDirectory, configDirectory, *_guard)))
{
    // The guard follows the engine at once, not after the queue: the tunnel's device is let
    // through the moment it is up, and closed the moment the engine is gone.
    QObject::connect(_runner.get(), &EngineRunner::stateChanged, _guard.get(),
                     [this](const EngineState &state) {
                         if (state.phase == EngineState::Phase::running && state.tunnel)
                             _guard->tunnelUp(state.tunnel->name);
                     });
    QObject::connect(_runner.get(), &EngineRunner::failed, _guard.get(), [this] { _guard->tunnelDown(); });
    QObject::connect(_runner.get(), &EngineRunner::stateChanged, this, &EngineService::_handleState,
                     Qt::QueuedConnection);
    QObject::connect(_runner.get(), &EngineRunner::failed, this, &EngineService::_handleFailure,
                     Qt::QueuedConnection);
    QObject::connect(_guard.get(), &EngineGuard::statusChanged, this, [this](const GuardStatus &status) {
        QJsonObject message = engine_wire::guardToJson(status);
        message[QStringLiteral("type")] = QStringLiteral("guard");
        _sendToEveryone(message);
    });
    _guard->restore();
}

EngineService::~EngineService() = default;

void EngineService::addCaller(QLocalSocket *socket, const CallerIdentity &caller)
{
    auto added = std::make_unique<Caller>();
    added->socket.reset(socket);
    added->number = ++_lastCallerNumber;
    added->identity = caller;
    Caller *raw = added.get();
    _callers.push_back(std::move(added));
    socket->setParent(nullptr);
    // What Qt reads ahead for a caller is bounded too: a stalled caller's requests wait in
    // the system's buffer, and then in the caller.
    socket->setReadBufferSize(service_message::maxBytes);
    QObject::connect(socket, &QLocalSocket::readyRead, this, [this, raw] { _read(*raw); });
    QObject::connect(socket, &QLocalSocket::bytesWritten, this, [this, raw] { _drained(*raw); });
    QObject::connect(socket, &QLocalSocket::disconnected, this, [this, raw] {
        if (const std::optional<QString> fault = raw->reader.finish())
            qWarning().noquote() << "caller" << describe(raw->identity) << "left with" << printable(*fault);
        _forget(raw);
    });
    qInfo().noquote() << "caller" << describe(caller) << "connected";
    _clock.singleShot(helloPatience, this, [this, number = raw->number] {
        Caller *late = _callerNumbered(number);
        if (late && !late->greeted)
            _close(*late, QStringLiteral("no hello within %1 s").arg(helloPatience.count()));
    });
    if (socket->bytesAvailable() > 0)
        _read(*raw);
}

EngineService::Caller *EngineService::_callerNumbered(quint64 number) const
{
    const auto found =
        std::find_if(_callers.begin(), _callers.end(),
                     [number](const std::unique_ptr<Caller> &live) { return live->number == number; });
    return found == _callers.end() ? nullptr : found->get();
}

void EngineService::_forget(Caller *caller)
{
    caller->socket->disconnect(this);
    _callers.remove_if([caller](const std::unique_ptr<Caller> &live) { return live.get() == caller; });
}

void EngineService::_close(Caller &caller, const QString &reason)
{
    qWarning().noquote() << "caller" << describe(caller.identity) << "refused:" << printable(reason);
    // Cut loose first: an abort reports the disconnection at once, and that would forget
    // the caller under this call.
    caller.socket->disconnect(this);
    caller.socket->abort();
    _forget(&caller);
}

void EngineService::_read(Caller &caller)
{
    if (caller.stalled)
        return;
    const ServiceMessageReader::Read read = caller.reader.append(caller.socket->readAll());
    const quint64 number = caller.number;
    for (const QJsonObject &message : read.messages) {
        _handle(caller, message);
        if (!_callerNumbered(number))
            return;
    }
    if (read.fault)
        _close(caller, *read.fault);
}

void EngineService::_send(Caller &caller, const QJsonObject &message)
{
    const std::optional<QByteArray> framed = service_message::encode(message);
    if (!framed) {
        qWarning().noquote() << "a message to" << describe(caller.identity) << "is too long and is not sent";
        return;
    }
    caller.socket->write(*framed);
    if (caller.stalled || caller.socket->bytesToWrite() <= maxUnsentBytes)
        return;
    caller.stalled = true;
    _clock.singleShot(unreadPatience, this, [this, number = caller.number] {
        Caller *slow = _callerNumbered(number);
        if (slow && slow->stalled)
            _close(*slow,
                   QStringLiteral("it has not read what it was sent for %1 s").arg(unreadPatience.count()));
    });
}

void EngineService::_drained(Caller &caller)
{
    if (!caller.stalled || caller.socket->bytesToWrite() > maxUnsentBytes / 2)
        return;
    caller.stalled = false;
    _read(caller);
}

void EngineService::_sendToOwner(const QJsonObject &message)
{
    if (!_owner)
        return;
    // A copy: a caller closed for its backlog leaves the list meanwhile.
    std::vector<quint64> owners;
    for (const std::unique_ptr<Caller> &caller : _callers) {
        if (caller->greeted && caller_policy::sameOwner(caller->identity, *_owner))
            owners.push_back(caller->number);
    }
    for (const quint64 number : owners) {
        if (Caller *caller = _callerNumbered(number))
            _send(*caller, message);
    }
}

void EngineService::_handle(Caller &caller, const QJsonObject &message)
{
    if (!caller.greeted) {
        _greet(caller, message);
        return;
    }
    const QString type = message.value(QStringLiteral("type")).toString();
    const QJsonValue id = message.value(QStringLiteral("id"));
    if (!id.isDouble()) {
        _close(caller, QStringLiteral("a request without its number"));
        return;
    }
    if (type == QLatin1String("connect")) {
        const std::optional<EngineType> engine = engineNamed(message.value(QStringLiteral("engine")));
        const QJsonValue link = message.value(QStringLiteral("link"));
        const QJsonValue note = message.value(QStringLiteral("note"));
        const QJsonValue reach = message.value(QStringLiteral("reach"));
        // An engine and a link, never a document: nobody but the service says what sing-box runs.
        if (!hasOnlyKeys(message,
                         {QStringLiteral("type"), QStringLiteral("id"), QStringLiteral("engine"),
                          QStringLiteral("link"), QStringLiteral("note"), QStringLiteral("reach")}) ||
            !engine || !link.isString() || !(note.isString() || note.isUndefined()) ||
            !(reach.isArray() || reach.isUndefined())) {
            _close(caller,
                   QStringLiteral(
                       "a connect carries an engine, a link, a note and what to reach, and nothing else"));
            return;
        }
        QStringList reachable;
        for (const QJsonValue &entry : reach.toArray())
            reachable.append(entry.toString());
        TaskScope::launch(
            _connect(caller.number, id, {*engine, link.toString(), note.toString(), reachable}));
        return;
    }
    if (type == QLatin1String("guard")) {
        const QJsonValue allowLan = message.value(QStringLiteral("allowLan"));
        const QJsonValue lockdown = message.value(QStringLiteral("lockdown"));
        if (!hasOnlyKeys(message, {QStringLiteral("type"), QStringLiteral("id"), QStringLiteral("allowLan"),
                                   QStringLiteral("lockdown")}) ||
            !allowLan.isBool() || !lockdown.isBool()) {
            _close(caller, QStringLiteral("a guard request carries its two settings, and nothing else"));
            return;
        }
        _setGuard(caller, id, allowLan.toBool(), lockdown.toBool());
        return;
    }
    if (!hasOnlyKeys(message, {QStringLiteral("type"), QStringLiteral("id")})) {
        _close(caller, QStringLiteral("a %1 request with fields it does not take").arg(printable(type, 40)));
        return;
    }
    if (type == QLatin1String("disconnect") || type == QLatin1String("stop")) {
        TaskScope::launch(_stop(caller.number, id, type == QLatin1String("disconnect")));
    } else if (type == QLatin1String("status")) {
        QJsonObject status = _status(caller.identity);
        status[QStringLiteral("id")] = id;
        _send(caller, status);
    } else if (type == QLatin1String("log")) {
        TaskScope::launch(_sendLog(caller.number, id));
    } else if (type == QLatin1String("unblock")) {
        _unblock(caller, id);
    } else {
        _close(caller, QStringLiteral("an unknown request (%1)").arg(printable(type, 40)));
    }
}

void EngineService::_greet(Caller &caller, const QJsonObject &message)
{
    if (message.value(QStringLiteral("type")).toString() != QLatin1String("hello") ||
        message.value(QStringLiteral("version")).toInt(-1) != service_message::protocolVersion ||
        !hasOnlyKeys(message, {QStringLiteral("type"), QStringLiteral("version")})) {
        _close(caller,
               QStringLiteral("the first message is no hello of protocol version %1, and nothing else")
                   .arg(service_message::protocolVersion));
        return;
    }
    const caller_policy::Decision decision = caller_policy::decide(caller.identity, _owner, Request::observe);
    if (decision.access == Access::deny) {
        _close(caller, decision.reason);
        return;
    }
    caller.greeted = true;
    QJsonObject hello = _status(caller.identity);
    hello[QStringLiteral("type")] = QStringLiteral("hello");
    hello[QStringLiteral("version")] = service_message::protocolVersion;
    _send(caller, hello);
}

bool EngineService::_mayControl(Caller &caller, const QJsonValue &id)
{
    const caller_policy::Decision decision = caller_policy::decide(caller.identity, _owner, Request::control);
    switch (decision.access) {
    case Access::allow: return true;
    case Access::takeOver:
        qInfo().noquote() << "caller" << describe(caller.identity) << "takes the engine over from"
                          << describe(*_owner);
        _releaseOwner(&caller);
        return true;
    case Access::busy:
        _reply(caller, id, EngineFailure{EngineFailure::Kind::busy, decision.reason, std::nullopt});
        return false;
    case Access::deny:
        qWarning().noquote() << "caller" << describe(caller.identity)
                             << "may not steer the engine:" << printable(decision.reason);
        _reply(caller, id, refusal(decision.reason));
        return false;
    }
    return false;
}

void EngineService::_reply(Caller &caller, const QJsonValue &id, const EngineOutcome &failure)
{
    const QJsonObject reply{{QStringLiteral("type"), QStringLiteral("reply")}, {QStringLiteral("id"), id}};
    _send(caller, failure ? failureMessage(reply, *failure) : reply);
}

void EngineService::_releaseOwner(const Caller *except, const EngineOutcome &failure)
{
    if (!_owner)
        return;
    const QJsonObject told =
        failure ? failureMessage({{QStringLiteral("type"), QStringLiteral("failure")}}, *failure)
                : stateMessage({});
    for (const std::unique_ptr<Caller> &caller : _callers) {
        if (caller.get() != except && caller->greeted && caller_policy::sameOwner(caller->identity, *_owner))
            _send(*caller, told);
    }
    _owner.reset();
    _note.clear();
}

QCoro::Task<> EngineService::_connect(quint64 callerNumber, QJsonValue id, EngineRequest request)
{
    const TaskScope::Liveness alive = _scope.alive();
    Caller *caller = _callerNumbered(callerNumber);
    if (!_mayControl(*caller, id))
        co_return;
    const bool readable = engineTakes(request.engine, request.link) && LinkDocument::read(request.link);
    if (!readable || request.note.toUtf8().size() > maxNoteBytes) {
        const EngineFailure failure =
            !readable ? EngineFailure{EngineFailure::Kind::linkUnusable,
                                      QStringLiteral("the link gives %1 nothing to connect with")
                                          .arg(bareName(request.engine)),
                                      std::nullopt}
                      : refusal(QStringLiteral("a note longer than %1 bytes").arg(maxNoteBytes));
        qWarning().noquote() << "caller" << describe(caller->identity)
                             << "connect refused:" << failure.detail;
        _reply(*caller, id, failure);
        co_return;
    }
    qInfo().noquote() << "caller" << describe(caller->identity) << "connects" << bareName(request.engine);
    // A new owner's log begins with its own engine.
    if (!_owner || !caller_policy::sameOwner(*_owner, caller->identity))
        _runner->clearLog();
    _owner = caller->identity;
    _note = request.note;
    // Before the engine: from here on nothing goes out but through the tunnel.
    if (const EngineOutcome unguarded = co_await _guard->protect(request.reach)) {
        if (!alive || !(caller = _callerNumbered(callerNumber)))
            co_return;
        qWarning().noquote() << "caller" << describe(caller->identity)
                             << "connect refused:" << unguarded->detail;
        _owner.reset();
        _note.clear();
        _reply(*caller, id, unguarded);
        co_return;
    }
    if (!alive || !(caller = _callerNumbered(callerNumber)))
        co_return;
    const EngineOutcome failure = co_await _runner->start(std::move(request));
    if (!alive || !(caller = _callerNumbered(callerNumber)))
        co_return;
    _reply(*caller, id, failure);
}

QCoro::Task<> EngineService::_stop(quint64 callerNumber, QJsonValue id, bool protectionEnds)
{
    const TaskScope::Liveness alive = _scope.alive();
    Caller *caller = _callerNumbered(callerNumber);
    if (!_mayControl(*caller, id))
        co_return;
    if (_owner)
        qInfo().noquote() << "caller" << describe(caller->identity)
                          << (protectionEnds ? "disconnects" : "stops the engine, the guard holding");
    _releaseOwner(caller);
    // The user's word: the guard goes with the tunnel, unless lockdown keeps the block.
    // Otherwise the next engine comes (a reconnect, a move, another engine) and nothing goes
    // out meanwhile.
    if (protectionEnds)
        _guard->release();
    else
        _guard->tunnelDown();
    co_await _runner->stop();
    if (!alive || !(caller = _callerNumbered(callerNumber)))
        co_return;
    _reply(*caller, id);
}

QCoro::Task<> EngineService::_sendLog(quint64 callerNumber, QJsonValue id)
{
    const TaskScope::Liveness alive = _scope.alive();
    Caller *caller = _callerNumbered(callerNumber);
    if (!_mayControl(*caller, id))
        co_return;
    const std::variant<QString, EngineFailure> log = co_await _runner->log();
    if (!alive || !(caller = _callerNumbered(callerNumber)))
        co_return;
    const QString *text = std::get_if<QString>(&log);
    _send(*caller, withTail({{QStringLiteral("type"), QStringLiteral("log")}, {QStringLiteral("id"), id}},
                            text ? *text : QString(), [](QJsonObject into, const QString &tail) {
                                into[QStringLiteral("text")] = tail;
                                return into;
                            }));
}

QJsonObject EngineService::_status(const CallerIdentity &caller) const
{
    const EngineState state = _owner ? _runner->state() : EngineState{};
    QJsonObject status = engine_wire::stateToJson(state);
    status[QStringLiteral("type")] = QStringLiteral("status");
    status[QStringLiteral("guard")] = engine_wire::guardToJson(_guard->status());
    if (!_owner)
        return status;
    if (!caller_policy::sameOwner(caller, *_owner)) {
        // Whose it is, and nothing of what it carries.
        status.remove(QStringLiteral("tunnel"));
        status[QStringLiteral("owner")] = _owner->accountName;
        return status;
    }
    status[QStringLiteral("mine")] = true;
    status[QStringLiteral("note")] = _note;
    return status;
}

void EngineService::_handleState(const EngineState &state)
{
    // Only a state the engine still has: a later one may have overtaken this in the queue.
    if (state == _runner->state())
        _sendToOwner(stateMessage(state));
}

void EngineService::_handleFailure(const EngineFailure &failure)
{
    qInfo().noquote() << "engine:"
                      << engine_wire::failureToJson(failure).value(QStringLiteral("kind")).toString()
                      << printable(failure.detail.right(500), 500);
    _sendToOwner(failureMessage({{QStringLiteral("type"), QStringLiteral("failure")}}, failure));
    // The engine has ended: nobody owns it any more.
    _owner.reset();
    _note.clear();
}

QCoro::Task<> EngineService::stopEngine()
{
    // Not asked for by its owner: the tunnel ends with a reason the owner's client shows.
    _releaseOwner(nullptr, EngineFailure{EngineFailure::Kind::serviceStopping, QString(), std::nullopt});
    co_await _runner->stop();
}

void EngineService::endSession(qint64 session)
{
    if (_owner && session >= 0 && _owner->session == session)
        _stopForGoneOwner(QStringLiteral("the session of %1 has ended").arg(describe(*_owner)));
}

void EngineService::endAccount(const QString &account)
{
    if (_owner && _owner->account == account)
        _stopForGoneOwner(QStringLiteral("the last session of %1 has ended").arg(describe(*_owner)));
}

void EngineService::_stopForGoneOwner(const QString &why)
{
    qInfo().noquote() << why + QStringLiteral("; its engine stops, and its guard with it");
    _releaseOwner(nullptr);
    _guard->release();
    TaskScope::launch([](SingBoxRunner *runner) -> QCoro::Task<> { co_await runner->stop(); }(_runner.get()));
}

void EngineService::_setGuard(Caller &caller, const QJsonValue &id, bool allowLan, bool lockdown)
{
    if (!_mayControl(caller, id))
        return;
    qInfo().noquote() << "caller" << describe(caller.identity) << "sets the guard: local network"
                      << (allowLan ? "allowed" : "blocked") << "- lockdown" << (lockdown ? "on" : "off");
    const std::optional<QString> error = _guard->configure(allowLan, lockdown);
    _reply(caller, id,
           error ? EngineOutcome(EngineFailure{EngineFailure::Kind::noGuard, *error, std::nullopt})
                 : std::nullopt);
}

void EngineService::_unblock(Caller &caller, const QJsonValue &id)
{
    if (!_mayControl(caller, id))
        return;
    qInfo().noquote() << "caller" << describe(caller.identity) << "lifts the guard";
    _guard->unblock();
    _reply(caller, id);
}

void EngineService::_sendToEveryone(const QJsonObject &message)
{
    std::vector<quint64> greeted;
    for (const std::unique_ptr<Caller> &caller : _callers) {
        if (caller->greeted)
            greeted.push_back(caller->number);
    }
    for (const quint64 number : greeted) {
        if (Caller *caller = _callerNumbered(number))
            _send(*caller, message);
    }
}
