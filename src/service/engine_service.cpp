#include "service/engine_service.h"

#include "links/link_scheme.h"
#include "models/enum_names.h"
#include "service/caller_policy.h"
#include "services/link_document.h"

#include <QJsonArray>
#include <QLocalSocket>
#include <QSet>

namespace {

using caller_policy::Access;
using caller_policy::Request;

// The longest note an owner may leave with its engine, in UTF-8 bytes.
constexpr qsizetype maxNoteBytes = 4096;

QString describe(const CallerIdentity &caller)
{
    return QStringLiteral("%1 (account %2, session %3, pid %4)")
        .arg(caller.accountName, caller.account)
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

// `message` with `text` under `key`, cut from its start until the whole fits a message.
QJsonObject withTail(QJsonObject message, const QString &key, const QString &text)
{
    qsizetype keep = text.size();
    for (;;) {
        message[key] = text.right(keep);
        if (service_message::encode(message) || keep == 0)
            return message;
        keep = keep > 32768 ? 32768 : keep / 2;
    }
}

} // namespace

struct EngineService::Caller {
    std::unique_ptr<QLocalSocket, void (*)(QLocalSocket *)> socket{nullptr,
                                                                   [](QLocalSocket *s) { s->deleteLater(); }};
    quint64 number = 0; // never used again, unlike an address once the caller is gone
    CallerIdentity identity;
    ServiceMessageReader reader;
    bool greeted = false;
};

EngineService::EngineService(Clock &clock, const QString &engineDirectory, const QString &configDirectory,
                             QObject *parent)
    : QObject(parent),
      _runner(VpnPlatformWindows::forService(clock, engineDirectory, configDirectory))
{
    QObject::connect(_runner.get(), &VpnPlatform::stateEvent, this, &EngineService::_handleEvent,
                     Qt::QueuedConnection);
    QObject::connect(_runner.get(), &VpnPlatform::startTimedOut, this, [this](const QString &log) {
        _sendToOwner(
            withTail({{QStringLiteral("type"), QStringLiteral("timedOut")}}, QStringLiteral("log"), log));
    });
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
    QObject::connect(socket, &QLocalSocket::readyRead, this, [this, raw] { _read(*raw); });
    QObject::connect(socket, &QLocalSocket::disconnected, this, [this, raw] {
        if (const std::optional<QString> fault = raw->reader.finish())
            qWarning().noquote() << "caller" << describe(raw->identity) << "left with" << *fault;
        _forget(raw);
    });
    qInfo().noquote() << "caller" << describe(caller) << "connected";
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
    qWarning().noquote() << "caller" << describe(caller.identity) << "refused:" << reason;
    // Cut loose first: an abort reports the disconnection at once, and that would forget
    // the caller under this call.
    caller.socket->disconnect(this);
    caller.socket->abort();
    _forget(&caller);
}

void EngineService::_read(Caller &caller)
{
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
    if (const std::optional<QByteArray> framed = service_message::encode(message))
        caller.socket->write(*framed);
    else
        qWarning().noquote() << "a message to" << describe(caller.identity) << "is too long and is not sent";
}

void EngineService::_sendToOwner(const QJsonObject &message)
{
    if (!_owner)
        return;
    for (const std::unique_ptr<Caller> &caller : _callers) {
        if (caller->greeted && caller_policy::sameOwner(caller->identity, *_owner))
            _send(*caller, message);
    }
}

void EngineService::_handle(Caller &caller, const QJsonObject &message)
{
    const QString type = message.value(QStringLiteral("type")).toString();
    if (!caller.greeted) {
        if (type != QLatin1String("hello") ||
            message.value(QStringLiteral("version")).toInt(-1) != service_message::protocolVersion) {
            _close(caller, QStringLiteral("the first message is no hello of protocol version %1")
                               .arg(service_message::protocolVersion));
            return;
        }
        const caller_policy::Decision decision =
            caller_policy::decide(caller.identity, _owner, Request::observe);
        if (decision.access == Access::deny) {
            _close(caller, decision.reason);
            return;
        }
        caller.greeted = true;
        QJsonObject hello = _status(caller.identity);
        hello[QStringLiteral("type")] = QStringLiteral("hello");
        hello[QStringLiteral("version")] = service_message::protocolVersion;
        _send(caller, hello);
        return;
    }
    const QJsonValue id = message.value(QStringLiteral("id"));
    if (!id.isDouble()) {
        _close(caller, QStringLiteral("a request without its number"));
        return;
    }
    if (type == QLatin1String("connect")) {
        const std::optional<EngineType> engine = engineNamed(message.value(QStringLiteral("engine")));
        const QJsonValue link = message.value(QStringLiteral("link"));
        const QJsonValue note = message.value(QStringLiteral("note"));
        // An engine and a link, never a document: nobody but the service says what sing-box runs.
        if (!hasOnlyKeys(message, {QStringLiteral("type"), QStringLiteral("id"), QStringLiteral("engine"),
                                   QStringLiteral("link"), QStringLiteral("note")}) ||
            !engine || !link.isString() || !(note.isString() || note.isUndefined())) {
            _close(caller,
                   QStringLiteral("a connect carries an engine, a link and a note, and nothing else"));
            return;
        }
        TaskScope::launch(_connect(caller.number, id, *engine, link.toString(), note.toString()));
        return;
    }
    if (!hasOnlyKeys(message, {QStringLiteral("type"), QStringLiteral("id")})) {
        _close(caller, QStringLiteral("a %1 request with fields it does not take").arg(type.left(40)));
        return;
    }
    if (type == QLatin1String("disconnect")) {
        TaskScope::launch(_disconnect(caller.number, id));
    } else if (type == QLatin1String("status")) {
        QJsonObject status = _status(caller.identity);
        status[QStringLiteral("id")] = id;
        _send(caller, status);
    } else if (type == QLatin1String("log")) {
        TaskScope::launch(_sendLog(caller.number, id));
    } else {
        _close(caller, QStringLiteral("an unknown request"));
    }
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
        _send(caller, {{QStringLiteral("type"), QStringLiteral("reply")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("busy"), decision.reason}});
        return false;
    case Access::deny: _close(caller, decision.reason); return false;
    }
    return false;
}

void EngineService::_releaseOwner(const Caller *except, const QString &event)
{
    if (!_owner)
        return;
    for (const std::unique_ptr<Caller> &caller : _callers) {
        if (caller.get() != except && caller->greeted && caller_policy::sameOwner(caller->identity, *_owner))
            _send(*caller,
                  {{QStringLiteral("type"), QStringLiteral("event")}, {QStringLiteral("event"), event}});
    }
    _owner.reset();
    _note.clear();
    _state = QStringLiteral("disconnected");
}

QCoro::Task<> EngineService::_connect(quint64 callerNumber, QJsonValue id, EngineType engine, QString link,
                                      QString note)
{
    const TaskScope::Liveness alive = _scope.alive();
    Caller *caller = _callerNumbered(callerNumber);
    if (!_mayControl(*caller, id))
        co_return;
    QJsonObject reply{{QStringLiteral("type"), QStringLiteral("reply")}, {QStringLiteral("id"), id}};
    const std::optional<LinkDocument> read =
        engineTakes(engine, link) ? LinkDocument::read(link) : std::nullopt;
    if (!read || note.toUtf8().size() > maxNoteBytes) {
        reply[QStringLiteral("failure")] =
            !read ? QStringLiteral("the link gives %1 nothing to connect with").arg(bareName(engine))
                  : QStringLiteral("a note longer than %1 bytes").arg(maxNoteBytes);
        qWarning().noquote() << "caller" << describe(caller->identity)
                             << "connect refused:" << reply[QStringLiteral("failure")].toString();
        _send(*caller, reply);
        co_return;
    }
    qInfo().noquote() << "caller" << describe(caller->identity) << "connects" << bareName(engine);
    _owner = caller->identity;
    _note = note;
    const RunnerResult failure = co_await _runner->connectLink(engine, link, *read);
    if (!alive || !(caller = _callerNumbered(callerNumber)))
        co_return;
    if (failure)
        reply[QStringLiteral("failure")] = failure->text();
    _send(*caller, reply);
}

QCoro::Task<> EngineService::_disconnect(quint64 callerNumber, QJsonValue id)
{
    const TaskScope::Liveness alive = _scope.alive();
    Caller *caller = _callerNumbered(callerNumber);
    if (!_mayControl(*caller, id))
        co_return;
    if (_owner)
        qInfo().noquote() << "caller" << describe(caller->identity) << "disconnects";
    _releaseOwner(caller);
    co_await _runner->disconnect();
    if (!alive || !(caller = _callerNumbered(callerNumber)))
        co_return;
    _send(*caller, {{QStringLiteral("type"), QStringLiteral("reply")}, {QStringLiteral("id"), id}});
}

QCoro::Task<> EngineService::_sendLog(quint64 callerNumber, QJsonValue id)
{
    const TaskScope::Liveness alive = _scope.alive();
    Caller *caller = _callerNumbered(callerNumber);
    if (!_mayControl(*caller, id))
        co_return;
    const std::variant<QString, RunnerFailure> log = co_await _runner->getLog();
    if (!alive || !(caller = _callerNumbered(callerNumber)))
        co_return;
    const QString *text = std::get_if<QString>(&log);
    _send(*caller, withTail({{QStringLiteral("type"), QStringLiteral("log")}, {QStringLiteral("id"), id}},
                            QStringLiteral("text"), text ? *text : QString()));
}

QJsonObject EngineService::_status(const CallerIdentity &caller) const
{
    QJsonObject status{{QStringLiteral("type"), QStringLiteral("status")},
                       {QStringLiteral("state"), _owner ? _state : QStringLiteral("disconnected")}};
    if (!_owner)
        return status;
    if (!caller_policy::sameOwner(caller, *_owner)) {
        status[QStringLiteral("owner")] = _owner->accountName;
        return status;
    }
    status[QStringLiteral("mine")] = true;
    status[QStringLiteral("note")] = _note;
    status[QStringLiteral("tunnel")] = _tunnel();
    return status;
}

QJsonObject EngineService::_tunnel() const
{
    const std::optional<TunnelInterface> tunnel = _runner->tunnelInterface();
    if (!tunnel)
        return {};
    return {{QStringLiteral("name"), tunnel->name},
            {QStringLiteral("upSince"), tunnel->upSince.toMSecsSinceEpoch()}};
}

void EngineService::_handleEvent(const QString &event)
{
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("event")}, {QStringLiteral("event"), event}};
    if (event == QLatin1String("connected"))
        message[QStringLiteral("tunnel")] = _tunnel();
    _sendToOwner(message);
    if (!event.startsWith(QLatin1String("error:"))) {
        _state = event;
        return;
    }
    qInfo().noquote() << "engine:" << event;
    // The engine has ended: nobody owns it any more.
    _owner.reset();
    _note.clear();
    _state = QStringLiteral("disconnected");
}

QCoro::Task<> EngineService::stopEngine()
{
    // Not asked for by its owner: the tunnel ends with a reason the owner's client shows.
    _releaseOwner(nullptr, QStringLiteral("error:lumiva-vpn-service is stopping"));
    co_await _runner->disconnect();
}

void EngineService::endSession(qint64 session)
{
    if (!_owner || session < 0 || _owner->session != session)
        return;
    qInfo().noquote() << "the session of" << describe(*_owner) << "has ended; its engine stops";
    _releaseOwner(nullptr);
    TaskScope::launch(
        [](VpnPlatform *runner) -> QCoro::Task<> { co_await runner->disconnect(); }(_runner.get()));
}

void EngineService::endAccount(const QString &account)
{
    if (!_owner || _owner->account != account)
        return;
    qInfo().noquote() << "the last session of" << describe(*_owner) << "has ended; its engine stops";
    _releaseOwner(nullptr);
    TaskScope::launch(
        [](VpnPlatform *runner) -> QCoro::Task<> { co_await runner->disconnect(); }(_runner.get()));
}
