#include "http_listener.h"

#include <QTcpSocket>
#include <QTimer>
#include <optional>

namespace {

constexpr qsizetype maxHeaderBytes = 16 * 1024;
constexpr qsizetype maxBodyBytes = 1024 * 1024;
// A connection that has not sent a whole request by then is closed.
constexpr int idleLimitMs = 15000;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
    }
}

// Reads one request off its socket, answers it and closes the connection.
class Exchange : public QObject {
public:
    Exchange(QTcpSocket *socket, const HttpListener::Handler &handler)
        : QObject(socket),
          _socket(socket),
          _handler(handler)
    {
        QObject::connect(socket, &QTcpSocket::readyRead, this, &Exchange::_read);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(idleLimitMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    }

private:
    void _read()
    {
        if (_answered)
            return;
        _buffer += _socket->readAll();
        if (!_bodyStart) {
            const qsizetype headerEnd = _buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0) {
                if (_buffer.size() > maxHeaderBytes)
                    _reply({431, {}, {}});
                return;
            }
            if (!_readHeader(_buffer.left(headerEnd)))
                return;
            _bodyStart = headerEnd + 4;
        }
        if (_buffer.size() - *_bodyStart < _contentLength)
            return;
        _request.body = _buffer.mid(*_bodyStart, _contentLength);
        _reply(_handler(_request));
    }

    bool _readHeader(const QByteArray &header)
    {
        const QList<QByteArray> lines = header.split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            _reply({400, {}, {}});
            return false;
        }
        _request.method = requestLine[0];
        const QByteArray &target = requestLine[1];
        const qsizetype query = target.indexOf('?');
        _request.path = query < 0 ? target : target.left(query);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0 && lines[i].left(colon).trimmed().toLower() == "content-length")
                _contentLength = lines[i].mid(colon + 1).trimmed().toLongLong();
        }
        if (_contentLength < 0 || _contentLength > maxBodyBytes) {
            _reply({413, {}, {}});
            return false;
        }
        return true;
    }

    void _reply(const HttpResponse &response)
    {
        _answered = true;
        QByteArray bytes =
            "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        if (!response.body.isEmpty())
            bytes += "Content-Type: " + response.contentType + "\r\n";
        bytes += "Content-Length: " + QByteArray::number(response.body.size()) +
                 "\r\nConnection: close\r\n\r\n" + response.body;
        _socket->write(bytes);
        _socket->disconnectFromHost();
    }

    QTcpSocket *_socket;
    const HttpListener::Handler &_handler;
    QByteArray _buffer;
    std::optional<qsizetype> _bodyStart;
    qint64 _contentLength = 0;
    HttpRequest _request;
    bool _answered = false;
};

} // namespace

HttpListener::HttpListener(Handler handler, QObject *parent) : QObject(parent), _handler(std::move(handler))
{
    QObject::connect(&_server, &QTcpServer::newConnection, this, &HttpListener::_accept);
}

bool HttpListener::listen(const QHostAddress &address) { return _server.listen(address, 0); }

void HttpListener::_accept()
{
    while (QTcpSocket *socket = _server.nextPendingConnection())
        new Exchange(socket, _handler);
}
