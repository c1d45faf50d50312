#include "engine/service_engine_runner.h"

#include "engine/engine_wire.h"
#include "models/enum_names.h"
#include "platform/service_connection.h"
#include "support/clock.h"

#include <QJsonArray>
#include <QJsonValue>

using namespace std::chrono_literals;

namespace {

// What each request may take: a connect stops the previous engine and resolves the link's
// endpoints first; a stop waits out sing-box's grace; the rest answer at once.
constexpr auto greetingPatience = 3s;
constexpr auto connectPatience = 15s;
constexpr auto stopPatience = 6s;
constexpr auto askPatience = 5s;
// A lost service is met again after 1 s, then after twice as long each time, up to 30 s.
constexpr auto firstPause = 1s;
constexpr auto longestPause = 30s;

QJsonObject requestOf(const QString &type) { return {{QStringLiteral("type"), type}}; }

EngineFailure gone(const QString &how) { return {EngineFailure::Kind::serviceGone, how, std::nullopt}; }

// What a reply says went wrong; none when it went as asked.
EngineOutcome failureIn(const std::optional<QJsonObject> &reply)
{
    if (!reply)
        return gone(QStringLiteral("no answer in time"));
    const QJsonValue failure = reply->value(QStringLiteral("failure"));
    if (failure.isUndefined())
        return std::nullopt;
    if (std::optional<EngineFailure> read = engine_wire::failureFromJson(failure.toObject()))
        return read;
    return EngineFailure{EngineFailure::Kind::refused, QStringLiteral("a failure this client cannot read"),
                         std::nullopt};
}

} // namespace

ServiceEngineRunner::ServiceEngineRunner(Clock &clock, QString address, QObject *parent)
    : EngineRunner(parent),
      _clock(clock),
      _address(std::move(address))
{
    QObject::connect(&_socket, &QLocalSocket::readyRead, this, &ServiceEngineRunner::_read);
    QObject::connect(&_socket, &QLocalSocket::disconnected, this,
                     [this] { _handleLoss(QStringLiteral("the connection closed")); });
}

ServiceEngineRunner::~ServiceEngineRunner()
{
    _socket.disconnect(this);
    for (const std::shared_ptr<Pending> &pending : std::exchange(_pending, {}))
        pending->done.resumeAll(false);
}

QCoro::Task<std::optional<QString>> ServiceEngineRunner::meet(std::chrono::milliseconds patience)
{
    const TaskScope::Liveness alive = _scope.alive();
    if (met())
        co_return std::nullopt;
    {
        const QSignalBlocker quiet(&_socket); // an old connection's end is no loss now
        _socket.abort();
    }
    _reader = ServiceMessageReader();
    _greeted = false;
    // A local socket or pipe connects at once or not at all; the greeting is waited for.
    if (const std::optional<QString> error = service_connection::connect(_socket, _address, patience))
        co_return *error;
    const std::optional<QByteArray> hello =
        service_message::encode({{QStringLiteral("type"), QStringLiteral("hello")},
                                 {QStringLiteral("version"), service_message::protocolVersion}});
    auto pending = std::make_shared<Pending>();
    _pending.push_back(pending);
    _socket.write(*hello);
    const std::optional<QJsonObject> greeting = co_await _await(pending, patience);
    if (!alive)
        co_return QStringLiteral("the client is going");
    if (!greeting) {
        const QString why = _socket.state() == QLocalSocket::ConnectedState
                                ? QStringLiteral("no greeting within %1 ms").arg(patience.count())
                                : QStringLiteral("it closed the connection");
        const QSignalBlocker quiet(&_socket);
        _socket.abort();
        co_return why;
    }
    if (greeting->value(QStringLiteral("type")).toString() != QLatin1String("hello") ||
        greeting->value(QStringLiteral("version")).toInt() != service_message::protocolVersion) {
        const QSignalBlocker quiet(&_socket);
        _socket.abort();
        co_return QStringLiteral("it does not speak protocol version %1")
            .arg(service_message::protocolVersion);
    }
    _greeting = *greeting;
    _greeted = true;
    _pause = 0ms;
    _takeGuard(greeting->value(QStringLiteral("guard")).toObject());
    co_return std::nullopt;
}

QCoro::Task<std::optional<QJsonObject>> ServiceEngineRunner::_ask(QJsonObject request,
                                                                  std::chrono::milliseconds patience)
{
    if (!met())
        co_return std::nullopt;
    auto pending = std::make_shared<Pending>();
    pending->id = _nextId++;
    request[QStringLiteral("id")] = pending->id;
    const std::optional<QByteArray> framed = service_message::encode(request);
    if (!framed)
        co_return std::nullopt;
    _pending.push_back(pending);
    _socket.write(*framed);
    co_return co_await _await(pending, patience);
}

QCoro::Task<std::optional<QJsonObject>> ServiceEngineRunner::_await(std::shared_ptr<Pending> pending,
                                                                    std::chrono::milliseconds patience)
{
    const TaskScope::Liveness alive = _scope.alive();
    _clock.singleShot(patience, this, [this, patience, waiting = std::weak_ptr<Pending>(pending)] {
        const std::shared_ptr<Pending> late = waiting.lock();
        if (!late || late->reply)
            return;
        // A service that lets a request's time pass is not trusted with the next one.
        const bool greeting = late->id == 0;
        std::erase(_pending, late);
        late->done.resumeAll(false);
        if (!greeting) {
            _socket.abort();
            _handleLoss(QStringLiteral("no answer within %1 ms").arg(patience.count()));
        }
    });
    co_await pending->done.wait();
    if (!alive)
        co_return std::nullopt;
    co_return pending->reply;
}

void ServiceEngineRunner::_read()
{
    const ServiceMessageReader::Read read = _reader.append(_socket.readAll());
    for (const QJsonObject &message : read.messages)
        _handle(message);
    if (read.fault) {
        _socket.abort();
        _handleLoss(*read.fault);
    }
}

void ServiceEngineRunner::_handle(const QJsonObject &message)
{
    const QString type = message.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("state")) {
        if (const std::optional<EngineState> state = engine_wire::stateFromJson(message)) {
            _state = *state;
            emit stateChanged(_state);
        }
        return;
    }
    if (type == QLatin1String("guard")) {
        _takeGuard(message);
        return;
    }
    if (type == QLatin1String("failure")) {
        if (const std::optional<EngineFailure> failure =
                engine_wire::failureFromJson(message.value(QStringLiteral("failure")).toObject())) {
            _state = {};
            emit failed(*failure);
        }
        return;
    }
    // The greeting answers no numbered request; every reply names its request's number.
    const qint64 id =
        type == QLatin1String("hello") ? 0 : qint64(message.value(QStringLiteral("id")).toDouble());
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

void ServiceEngineRunner::_handleLoss(const QString &why)
{
    const bool wasGreeted = std::exchange(_greeted, false);
    for (const std::shared_ptr<Pending> &pending : std::exchange(_pending, {}))
        pending->done.resumeAll(false);
    if (!wasGreeted)
        return;
    // The service takes its engine with it.
    if (_state.phase != EngineState::Phase::idle) {
        _state = {};
        emit failed(gone(why));
    }
    emit lost(why);
    _meetAgainLater();
}

void ServiceEngineRunner::_meetAgainLater()
{
    if (_meetingAgain)
        return;
    _meetingAgain = true;
    _pause = _pause == 0ms ? std::chrono::milliseconds(firstPause)
                           : std::min<std::chrono::milliseconds>(_pause * 2, longestPause);
    _clock.singleShot(_pause, this, [this] { _scope.launch(_meetAgain()); });
}

QCoro::Task<> ServiceEngineRunner::_meetAgain()
{
    const TaskScope::Liveness alive = _scope.alive();
    const std::optional<QString> error = co_await meet(greetingPatience);
    if (!alive)
        co_return;
    _meetingAgain = false;
    if (error)
        _meetAgainLater();
}

QCoro::Task<EngineOutcome> ServiceEngineRunner::start(EngineRequest request)
{
    const TaskScope::Liveness alive = _scope.alive();
    // Named first: g++ 12 cannot take a braced QJsonObject inside a co_await.
    QJsonObject message = requestOf(QStringLiteral("connect"));
    message[QStringLiteral("engine")] = bareName(request.engine);
    message[QStringLiteral("link")] = request.link;
    message[QStringLiteral("note")] = request.note;
    message[QStringLiteral("reach")] = QJsonArray::fromStringList(request.reach);
    const std::optional<QJsonObject> reply = co_await _ask(std::move(message), connectPatience);
    if (!alive)
        co_return std::nullopt;
    co_return failureIn(reply);
}

QCoro::Task<> ServiceEngineRunner::stop() { co_await _stopBy(QStringLiteral("stop")); }

QCoro::Task<> ServiceEngineRunner::stopProtecting() { co_await _stopBy(QStringLiteral("disconnect")); }

QCoro::Task<> ServiceEngineRunner::_stopBy(QString request)
{
    // Nothing of this client's runs while the service is out of reach: the service takes
    // its engine with it.
    if (!met())
        co_return;
    const TaskScope::Liveness alive = _scope.alive();
    // Whatever the answer, this client's engine is no more: stopped, or gone with the service.
    _state = {};
    co_await _ask(requestOf(request), stopPatience);
    if (!alive)
        co_return;
    _state = {};
}

QCoro::Task<std::variant<QString, EngineFailure>> ServiceEngineRunner::log()
{
    const TaskScope::Liveness alive = _scope.alive();
    const std::optional<QJsonObject> reply = co_await _ask(requestOf(QStringLiteral("log")), askPatience);
    if (!alive)
        co_return gone(QStringLiteral("the client is going"));
    if (EngineOutcome failure = failureIn(reply))
        co_return *failure;
    co_return reply->value(QStringLiteral("text")).toString();
}

QCoro::Task<std::optional<QString>> ServiceEngineRunner::adopt()
{
    if (!met() || !_greeting.value(QStringLiteral("mine")).toBool())
        co_return std::nullopt;
    const std::optional<EngineState> state = engine_wire::stateFromJson(_greeting);
    if (!state)
        co_return std::nullopt;
    if (state->phase == EngineState::Phase::starting) {
        // Left while it was still starting: nobody watches its start any more.
        _state = *state;
        co_await stop();
        co_return std::nullopt;
    }
    if (state->phase != EngineState::Phase::running)
        co_return std::nullopt;
    _state = *state;
    co_return _greeting.value(QStringLiteral("note")).toString();
}

QCoro::Task<EngineOutcome> ServiceEngineRunner::configureGuard(bool allowLan, bool lockdown)
{
    const TaskScope::Liveness alive = _scope.alive();
    QJsonObject message = requestOf(QStringLiteral("guard"));
    message[QStringLiteral("allowLan")] = allowLan;
    message[QStringLiteral("lockdown")] = lockdown;
    const std::optional<QJsonObject> reply = co_await _ask(std::move(message), askPatience);
    if (!alive)
        co_return std::nullopt;
    co_return failureIn(reply);
}

QCoro::Task<EngineOutcome> ServiceEngineRunner::unblock()
{
    const TaskScope::Liveness alive = _scope.alive();
    const std::optional<QJsonObject> reply = co_await _ask(requestOf(QStringLiteral("unblock")), askPatience);
    if (!alive)
        co_return std::nullopt;
    co_return failureIn(reply);
}

void ServiceEngineRunner::_takeGuard(const QJsonObject &guard)
{
    const GuardStatus told = engine_wire::guardFromJson(guard);
    if (told == _guard)
        return;
    _guard = told;
    emit guardChanged(_guard);
}
