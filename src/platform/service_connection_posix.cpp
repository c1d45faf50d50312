#include "platform/service_connection.h"

#include <QLocalSocket>

std::optional<QString> service_connection::connect(QLocalSocket &socket, const QString &address,
                                                   std::chrono::milliseconds patience)
{
    socket.connectToServer(address);
    if (socket.waitForConnected(int(patience.count())))
        return std::nullopt;
    // Qt names a path where nothing is "Invalid name": the usual case, which deserves words.
    switch (socket.error()) {
    case QLocalSocket::ServerNotFoundError:
        return QStringLiteral("no socket at %1 (the service is not installed, or not started)").arg(address);
    case QLocalSocket::ConnectionRefusedError:
        return QStringLiteral("nothing listens at %1").arg(address);
    case QLocalSocket::SocketAccessError:
        return QStringLiteral("this account may not open %1").arg(address);
    default: return socket.errorString();
    }
}
