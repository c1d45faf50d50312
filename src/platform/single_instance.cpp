#include "platform/single_instance.h"

#include "platform/instance_lock.h"
#include "platform/instance_socket.h"
#include "support/clock.h"
#include "support/text_codecs.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

using namespace std::chrono_literals;

namespace {

const QString scheme = QStringLiteral("duvozedad:");
constexpr int handOverTimeoutMs = 2000;
// A connection that has not delivered its one message by then is dropped.
constexpr auto messageDeadline = 5s;
// Between two hand-over attempts while the first client starts up.
constexpr auto handOverRetry = 100ms;

} // namespace

SingleInstance::SingleInstance(QString serverName, const QStringList &arguments, Clock &clock,
                               QObject *parent)
    : LinkReceiver(parent),
      _serverName(std::move(serverName)),
      _clock(clock),
      _startLink(startLinkFrom(arguments))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::isSignInLink(const QString &argument)
{
    return argument.startsWith(scheme, Qt::CaseInsensitive);
}

std::optional<QString> SingleInstance::startLinkFrom(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (isSignInLink(arguments[i]))
            return arguments[i];
    return std::nullopt;
}

std::optional<QString> SingleInstance::readMessage(const QByteArray &line)
{
    if (line.size() > maxMessageBytes || !line.endsWith('\n'))
        return std::nullopt;
    const auto text = text_codecs::decodeUtf8Strict(line.chopped(1));
    if (!text)
        return std::nullopt;
    for (const QChar c : *text)
        if (c.category() == QChar::Other_Control) // a second line or anything hidden
            return std::nullopt;
    if (!text->isEmpty() && !isSignInLink(*text))
        return std::nullopt;
    return text;
}

bool SingleInstance::claim(const QString &lockName, std::chrono::milliseconds patience)
{
    _lock = std::make_unique<InstanceLock>(lockName);
    switch (_lock->tryAcquire()) {
    case InstanceLock::Result::acquired: return true;
    case InstanceLock::Result::unavailable:
        qWarning("lumiva-vpn: no single-instance lock for this session; relying on the socket alone");
        return !handOver();
    case InstanceLock::Result::heldByAnother: break;
    }
    // The holder took the lock first thing and listens a moment later. This start waits
    // before the window exists, so a plain sleep between attempts blocks nothing.
    const QDeadlineTimer deadline(patience);
    while (!handOver()) {
        // A client that is quitting no longer answers; once it has ended, this start is the client.
        if (_lock->tryAcquire() == InstanceLock::Result::acquired)
            return true;
        if (deadline.hasExpired()) {
            qWarning("lumiva-vpn: another client holds this session but does not answer; ending");
            return false;
        }
        QThread::msleep(ulong(handOverRetry.count()));
    }
    return false;
}

bool SingleInstance::handOver()
{
    QLocalSocket socket;
    socket.connectToServer(_serverName);
    if (!socket.waitForConnected(handOverTimeoutMs))
        return false;
    if (!instance_socket::peerIsCurrentUser(socket, instance_socket::Peer::server))
        return false;
    instance_socket::allowForegroundHandover();
    socket.write(_startLink.value_or(QString()).toUtf8() + '\n');
    if (!socket.waitForBytesWritten(handOverTimeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(handOverTimeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(_server, &QLocalServer::newConnection, this, &SingleInstance::_accept);
    if (!_listen())
        return false;
    _clock.singleShot(listenCheckInterval, this, [this] { _checkListening(); });
    return true;
}

bool SingleInstance::isListening() const { return _server && _server->isListening(); }

void SingleInstance::refuseLaterStarts()
{
    _refusing = true;
    if (_server)
        _server->close();
}

bool SingleInstance::_listen()
{
    if (_server->listen(_serverName))
        return true;
    if (_server->serverError() != QAbstractSocket::AddressInUseError)
        return false;
    // Nobody answered handOver, so the socket is left over from a client that ended
    // without closing it (or from this one, when Qt closed it after a failed accept).
    QLocalServer::removeServer(_serverName);
    return _server->listen(_serverName);
}

void SingleInstance::_checkListening()
{
    if (_refusing)
        return;
    // Should listening fail again, the next check tries again: later starts must find
    // this client rather than start a second one.
    if (!_server->isListening() && !_listen())
        qWarning("lumiva-vpn: cannot listen again for sign-in links from later starts");
    _clock.singleShot(listenCheckInterval, this, [this] { _checkListening(); });
}

void SingleInstance::_accept()
{
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!instance_socket::peerIsCurrentUser(*socket, instance_socket::Peer::client)) {
            socket->abort();
            continue;
        }
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _read(socket); });
        _clock.singleShot(messageDeadline, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            _read(socket);
    }
}

void SingleInstance::_read(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxMessageBytes)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(maxMessageBytes + 1);
    // One message per connection: anything after its line makes it suspect.
    const bool alone = socket->bytesAvailable() == 0;
    QObject::disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->disconnectFromServer();
    const std::optional<QString> message = alone ? readMessage(line) : std::nullopt;
    if (!message)
        return;
    emit activationRequested();
    if (!message->isEmpty())
        receive(*message);
}
