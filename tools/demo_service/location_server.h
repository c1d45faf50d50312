#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

// The TCP port of one demo server, for the client's latency probes. A prompt
// server completes every connect at once. A crowded one never does: the kernel
// completes a connect before the server accepts it, so an accept delay would
// not show, and a full accept queue is what leaves a connect unanswered; the
// server keeps its queue full with one connection of its own, and the kernel
// drops every further attempt until the client gives up.
class LocationServer : public QObject {
    Q_OBJECT
public:
    explicit LocationServer(bool crowded, QObject *parent = nullptr);

    // Listens on a free port of `address`.
    bool listen(const QHostAddress &address);
    quint16 port() const { return _server.serverPort(); }
    QString errorString() const { return _server.errorString(); }

private:
    void _closeAccepted();

    bool _crowded;
    QTcpServer _server;
    QTcpSocket _queueFiller;
};
