#include "local_http_server.h"

#include "support/clock.h"

#include <QFile>
#include <QHostAddress>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

QString certPath(const char *name) { return QStringLiteral(LUMIVA_TEST_CERTS_DIR "/") + QLatin1String(name); }

QByteArray readCertFile(const char *name)
{
    QFile file(certPath(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("test certificate %s missing", name);
    return file.readAll();
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool hasHeader(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Splits a complete request head into request line and headers; false when malformed.
bool parseHead(const QByteArray &head, RecordedRequest &request)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 2)
        return false;
    request.method = requestLine[0];
    request.target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return true;
}

} // namespace

std::optional<QByteArray> RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

ScriptedResponse ScriptedResponse::ok(QByteArray body, QByteArray contentType)
{
    ScriptedResponse response;
    response.body = std::move(body);
    if (!contentType.isEmpty())
        response.headers.append({"Content-Type", std::move(contentType)});
    return response;
}

ScriptedResponse ScriptedResponse::withStatus(int status, QByteArray body)
{
    ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

ScriptedResponse ScriptedResponse::neverAnswer()
{
    ScriptedResponse response;
    response.ending = Ending::neverAnswer;
    return response;
}

ScriptedResponse ScriptedResponse::dropConnection()
{
    ScriptedResponse response;
    response.ending = Ending::dropConnection;
    return response;
}

ScriptedResponse ScriptedResponse::repeated(QByteArray piece, qint64 times, QByteArray contentType)
{
    ScriptedResponse response = ok(std::move(piece), std::move(contentType));
    response.repeats = times;
    return response;
}

ScriptedResponse ScriptedResponse::drip(QByteArray body, std::chrono::milliseconds interval)
{
    ScriptedResponse response = ok(std::move(body));
    response.dripInterval = interval;
    return response;
}

LocalHttpServer::LocalHttpServer(Transport transport, Clock *clock, QObject *parent)
    : QObject(parent),
      _transport(transport),
      _clock(clock)
{
    if (transport == Transport::tls) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(readCertFile("server.pem"), QSsl::Pem));
        config.setPrivateKey(QSslKey(readCertFile("server.key"), QSsl::Rsa, QSsl::Pem));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(config);
        _server = std::move(server);
    } else {
        _server = std::make_unique<QTcpServer>();
    }
    connect(_server.get(), &QTcpServer::pendingConnectionAvailable, this, &LocalHttpServer::accept);
    _server->listen(QHostAddress::LocalHost, 0);
}

LocalHttpServer::~LocalHttpServer() = default;

bool LocalHttpServer::isListening() const { return _server->isListening(); }

quint16 LocalHttpServer::port() const { return _server->serverPort(); }

QString LocalHttpServer::url(const QString &path) const
{
    const QString scheme = _transport == Transport::tls ? QStringLiteral("https") : QStringLiteral("http");
    return scheme + QStringLiteral("://") + _server->serverAddress().toString() + u':' +
           QString::number(port()) + path;
}

bool LocalHttpServer::moveTo(const QHostAddress &address, quint16 port)
{
    _server->close();
    return _server->listen(address, port);
}

int LocalHttpServer::openConnections() const
{
    int open = 0;
    for (const QTcpSocket *socket : findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly)) {
        if (socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}

void LocalHttpServer::setResponse(ScriptedResponse response) { _standing = std::move(response); }

void LocalHttpServer::enqueue(ScriptedResponse response) { _queue.push_back(std::move(response)); }

QSslCertificate LocalHttpServer::testCaCertificate()
{
    return QSslCertificate(readCertFile("ca.pem"), QSsl::Pem);
}

QSslConfiguration LocalHttpServer::configurationTrustingTestCa(QSslConfiguration base)
{
    base.addCaCertificate(testCaCertificate());
    return base;
}

QString LocalHttpServer::unreachableUrl(const QString &path)
{
    // Bind a free port and let it go again: nothing listens there afterwards.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 freePort = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:") + QString::number(freePort) + path;
}

void LocalHttpServer::accept()
{
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        socket->setParent(this);
        _pending.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { _pending.remove(socket); });
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void LocalHttpServer::readFrom(QTcpSocket *socket)
{
    auto buffer = _pending.find(socket);
    if (buffer == _pending.end())
        return; // its request is complete; anything more is ignored
    buffer->append(socket->readAll());

    const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    RecordedRequest request;
    request.peer = socket->peerAddress();
    if (!parseHead(buffer->left(headEnd), request)) {
        _pending.erase(buffer);
        socket->abort();
        return;
    }
    const qsizetype bodyLength = request.header("Content-Length").value_or("0").toLongLong();
    const qsizetype bodyStart = headEnd + 4;
    if (buffer->size() - bodyStart < bodyLength)
        return;
    request.body = buffer->mid(bodyStart, bodyLength);
    _pending.erase(buffer);

    ScriptedResponse response = _standing;
    if (!_queue.empty()) {
        response = std::move(_queue.front());
        _queue.pop_front();
    }
    _requests.append(request);
    emit requestReceived(request);

    afterDelay(response.delay, socket, [this, socket, response] { respond(socket, response); });
}

void LocalHttpServer::afterDelay(std::chrono::milliseconds delay, QTcpSocket *socket,
                                 std::function<void()> action)
{
    if (delay.count() <= 0)
        action();
    else if (_clock)
        _clock->singleShot(delay, socket, std::move(action));
    else
        QTimer::singleShot(delay, socket, std::move(action));
}

void LocalHttpServer::respond(QTcpSocket *socket, const ScriptedResponse &response)
{
    switch (response.ending) {
    case ScriptedResponse::Ending::neverAnswer: return;
    case ScriptedResponse::Ending::dropConnection: socket->abort(); return;
    case ScriptedResponse::Ending::answer: break;
    }
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (response.announceLength && response.repeats != ScriptedResponse::endless &&
        !hasHeader(response.headers, "Content-Length"))
        head += "Content-Length: " + QByteArray::number(response.body.size() * response.repeats) + "\r\n";
    if (!hasHeader(response.headers, "Connection"))
        head += "Connection: close\r\n";
    head += "\r\n";
    if (response.dripInterval.count() > 0) {
        drip(socket, head + response.body, response.dripInterval);
        return;
    }
    socket->write(head);
    stream(socket, response.body, response.repeats);
}

void LocalHttpServer::stream(QTcpSocket *socket, const QByteArray &piece, qint64 repeats)
{
    if (piece.isEmpty() || repeats == 0) {
        socket->disconnectFromHost();
        return;
    }
    // Whatever the body's length, only about a window of it waits in the socket.
    constexpr qint64 window = 256 * 1024;
    auto left = std::make_shared<qint64>(repeats);
    auto feed = [socket, piece, left] {
        if (*left == 0)
            return;
        while (*left != 0 && socket->bytesToWrite() < window) {
            socket->write(piece);
            if (*left > 0)
                --*left;
        }
        if (*left == 0)
            socket->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, feed);
    feed();
}

void LocalHttpServer::drip(QTcpSocket *socket, QByteArray rest, std::chrono::milliseconds interval)
{
    if (rest.isEmpty()) {
        socket->disconnectFromHost();
        return;
    }
    afterDelay(interval, socket, [this, socket, rest, interval] {
        socket->write(rest.left(1));
        drip(socket, rest.mid(1), interval);
    });
}
