#include "engine/service_vpn_platform.h"

#include "models/enum_names.h"
#include "platform/service_connection.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonValue>

using namespace std::chrono_literals;

namespace {

// How long a later request waits to reach a service that went away and came back.
constexpr auto reconnectPatience = 2s;

RunnerFailure unanswered()
{
    return RunnerFailure::other(QStringLiteral("lumiva-vpn-service does not answer"));
}

std::optional<TunnelInterface> tunnelIn(const QJsonObject &message)
{
    const QJsonObject tunnel = message.value(QStringLiteral("tunnel")).toObject();
    const QString name = tunnel.value(QStringLiteral("name")).toString();
    if (name.isEmpty())
        return std::nullopt;
    return TunnelInterface{name, QDateTime::fromMSecsSinceEpoch(
                                     qint64(tunnel.value(QStringLiteral("upSince")).toDouble()), Qt::UTC)};
}

QJsonObject requestOf(const QString &type) { return {{QStringLiteral("type"), type}}; }

// What a reply says went wrong: no reply, "busy" with the owner's name, or a failure.
RunnerResult failureIn(const std::optional<QJsonObject> &reply)
{
    if (!reply)
        return unanswered();
    if (reply->contains(QStringLiteral("busy")))
        return RunnerFailure::busy(reply->value(QStringLiteral("busy")).toString());
    if (reply->contains(QStringLiteral("failure")))
        return RunnerFailure::other(reply->value(QStringLiteral("failure")).toString());
    return std::nullopt;
}

} // namespace

ServiceVpnPlatform::ServiceVpnPlatform(QString address) : _address(std::move(address))
{
    QObject::connect(&_socket, &QLocalSocket::readyRead, this, &ServiceVpnPlatform::_read);
    QObject::connect(&_socket, &QLocalSocket::disconnected, this,
                     [this] { _handleLoss(QStringLiteral("the connection closed")); });
}

ServiceVpnPlatform::~ServiceVpnPlatform()
{
    _socket.disconnect(this);
    for (const std::shared_ptr<Pending> &pending : std::exchange(_pending, {}))
        pending->done.resumeAll(false);
}

std::variant<std::unique_ptr<ServiceVpnPlatform>, QString> ServiceVpnPlatform::open(
    const QString &address, std::chrono::milliseconds patience)
{
    std::unique_ptr<ServiceVpnPlatform> platform(new ServiceVpnPlatform(address));
    std::variant<QJsonObject, QString> greeting = platform->_greet(patience);
    if (QString *error = std::get_if<QString>(&greeting))
        return std::move(*error);
    platform->_greeting = std::get<QJsonObject>(greeting);
    return platform;
}

std::variant<QJsonObject, QString> ServiceVpnPlatform::_greet(std::chrono::milliseconds patience)
{
    // Blocking, and bounded: the service is on this machine, and whether it answers decides
    // which runner the client uses before anything else happens.
    const QDeadlineTimer deadline(patience);
    _reader = ServiceMessageReader();
    if (const std::optional<QString> error = service_connection::connect(
            _socket, _address, std::chrono::milliseconds(deadline.remainingTime())))
        return *error;
    const std::optional<QByteArray> hello =
        service_message::encode({{QStringLiteral("type"), QStringLiteral("hello")},
                                 {QStringLiteral("version"), service_message::protocolVersion}});
    _socket.write(*hello);
    const QSignalBlocker quiet(&_socket); // its reply is read here, not by _read
    while (_socket.waitForReadyRead(int(deadline.remainingTime()))) {
        ServiceMessageReader::Read read = _reader.append(_socket.readAll());
        if (read.fault || !read.messages.empty()) {
            const QJsonObject reply = read.messages.empty() ? QJsonObject() : read.messages.front();
            if (reply.value(QStringLiteral("type")).toString() != QLatin1String("hello") ||
                reply.value(QStringLiteral("version")).toInt() != service_message::protocolVersion) {
                _socket.abort();
                return QStringLiteral("it does not speak protocol version %1")
                    .arg(service_message::protocolVersion);
            }
            return reply;
        }
    }
    const QString why = _socket.state() == QLocalSocket::ConnectedState
                            ? QStringLiteral("no greeting in time")
                            : QStringLiteral("it closed the connection");
    _socket.abort();
    return why;
}

QCoro::Task<std::optional<QJsonObject>> ServiceVpnPlatform::_ask(QJsonObject request)
{
    if (_socket.state() != QLocalSocket::ConnectedState) {
        // A service that restarted meanwhile (its engine went with it) is met again.
        if (std::holds_alternative<QString>(_greet(reconnectPatience)))
            co_return std::nullopt;
    }
    auto pending = std::make_shared<Pending>();
    pending->id = _nextId++;
    request[QStringLiteral("id")] = pending->id;
    const std::optional<QByteArray> framed = service_message::encode(request);
    if (!framed)
        co_return std::nullopt;
    _pending.push_back(pending);
    _socket.write(*framed);
    co_await pending->done.wait();
    co_return pending->reply;
}

void ServiceVpnPlatform::_read()
{
    const ServiceMessageReader::Read read = _reader.append(_socket.readAll());
    for (const QJsonObject &message : read.messages)
        _handle(message);
    if (read.fault) {
        _socket.abort();
        _handleLoss(*read.fault);
    }
}

void ServiceVpnPlatform::_handle(const QJsonObject &message)
{
    const QString type = message.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("event")) {
        const QString event = message.value(QStringLiteral("event")).toString();
        _engineUp = event == QLatin1String("connecting") || event == QLatin1String("connected");
        _tunnel = event == QLatin1String("connected") ? tunnelIn(message) : std::nullopt;
        emit stateEvent(event);
        return;
    }
    if (type == QLatin1String("timedOut")) {
        emit startTimedOut(message.value(QStringLiteral("log")).toString());
        return;
    }
    const qint64 id = qint64(message.value(QStringLiteral("id")).toDouble());
    for (auto it = _pending.begin(); it != _pending.end(); ++it) {
        if ((*it)->id != id)
            continue;
        const std::shared_ptr<Pending> pending = *it;
        _pending.erase(it);
        pending->reply = message;
        pending->done.resumeAll(true);
        return;
    }
}

void ServiceVpnPlatform::_handleLoss(const QString &why)
{
    for (const std::shared_ptr<Pending> &pending : std::exchange(_pending, {}))
        pending->done.resumeAll(false);
    // The service takes its engine with it.
    if (std::exchange(_engineUp, false)) {
        _tunnel.reset();
        emit stateEvent(QStringLiteral("error:lumiva-vpn-service has stopped (") + why + QStringLiteral(")"));
    }
}

QCoro::Task<RunnerResult> ServiceVpnPlatform::connectLink(EngineType engine, QString link, LinkDocument read)
{
    static_cast<void>(read); // the service reads the link itself
    const TaskScope::Liveness alive = _scope.alive();
    // Named first: g++ 12 cannot take a braced QJsonObject inside a co_await.
    QJsonObject request = requestOf(QStringLiteral("connect"));
    request[QStringLiteral("engine")] = bareName(engine);
    request[QStringLiteral("link")] = link;
    request[QStringLiteral("note")] = _launchNote;
    const std::optional<QJsonObject> reply = co_await _ask(std::move(request));
    if (!alive)
        co_return std::nullopt;
    co_return failureIn(reply);
}

QCoro::Task<RunnerResult> ServiceVpnPlatform::connectVless(QString config)
{
    static_cast<void>(config);
    co_return RunnerFailure::missingImplementation(
        QStringLiteral("lumiva-vpn-service takes a link, not a configuration"));
}

QCoro::Task<RunnerResult> ServiceVpnPlatform::connectAwg(QString conf)
{
    co_return co_await connectVless(std::move(conf));
}

QCoro::Task<RunnerResult> ServiceVpnPlatform::disconnect()
{
    // Nothing of this client's runs while the service is out of reach: the service takes
    // its engine with it.
    if (_socket.state() != QLocalSocket::ConnectedState && !_engineUp)
        co_return std::nullopt;
    const TaskScope::Liveness alive = _scope.alive();
    const std::optional<QJsonObject> reply = co_await _ask(requestOf(QStringLiteral("disconnect")));
    if (!alive)
        co_return std::nullopt;
    if (RunnerResult failure = failureIn(reply))
        co_return failure;
    _engineUp = false;
    _tunnel.reset();
    co_return std::nullopt;
}

QCoro::Task<std::variant<QString, RunnerFailure>> ServiceVpnPlatform::getLog()
{
    const TaskScope::Liveness alive = _scope.alive();
    const std::optional<QJsonObject> reply = co_await _ask(requestOf(QStringLiteral("log")));
    if (!alive)
        co_return unanswered();
    if (RunnerResult failure = failureIn(reply))
        co_return *failure;
    co_return QStringLiteral("[client] sing-box runs in lumiva-vpn-service\n") +
        reply->value(QStringLiteral("text")).toString();
}

std::optional<QString> ServiceVpnPlatform::adoptRunningEngine()
{
    if (!_greeting.value(QStringLiteral("mine")).toBool())
        return std::nullopt;
    const QString state = _greeting.value(QStringLiteral("state")).toString();
    if (state == QLatin1String("connecting")) {
        // Left while it was still starting: nobody watches its start any more.
        _engineUp = true;
        TaskScope::launch(
            [](ServiceVpnPlatform *self) -> QCoro::Task<> { co_await self->disconnect(); }(this));
        return std::nullopt;
    }
    if (state != QLatin1String("connected"))
        return std::nullopt;
    _engineUp = true;
    _tunnel = tunnelIn(_greeting);
    return _greeting.value(QStringLiteral("note")).toString();
}
