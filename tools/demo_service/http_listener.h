#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <functional>

struct HttpRequest {
    QByteArray method;
    QByteArray path; // the target without its query
    QByteArray body;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
};

// A small HTTP/1.1 server: one request per connection, answered by the handler
// and closed. Enough for the client's subscription GETs and report POSTs.
class HttpListener : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    explicit HttpListener(Handler handler, QObject *parent = nullptr);

    // Listens on a free port of `address`.
    bool listen(const QHostAddress &address);
    quint16 port() const { return _server.serverPort(); }
    QString errorString() const { return _server.errorString(); }

private:
    void _accept();

    QTcpServer _server;
    Handler _handler;
};
