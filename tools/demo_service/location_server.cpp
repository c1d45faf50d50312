#include "location_server.h"

LocationServer::LocationServer(bool crowded, QObject *parent) : QObject(parent), _crowded(crowded)
{
    QObject::connect(&_server, &QTcpServer::newConnection, this, &LocationServer::_closeAccepted);
}

bool LocationServer::listen(const QHostAddress &address)
{
    if (_crowded)
        _server.setListenBacklogSize(0); // one queued connection fills the queue
    if (!_server.listen(address, 0))
        return false;
    if (_crowded) {
        _server.pauseAccepting();
        _queueFiller.connectToHost(address, _server.serverPort());
    }
    return true;
}

void LocationServer::_closeAccepted()
{
    // A probe sends nothing and hangs up at once; so does the server.
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        socket->close();
        socket->deleteLater();
    }
}
