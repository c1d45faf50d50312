#include "platform/service_connection.h"

#include <QLocalSocket>

std::optional<QString> service_connection::connect(QLocalSocket &socket, const QString &address,
                                                   std::chrono::milliseconds patience)
{
    socket.connectToServer(address);
    if (!socket.waitForConnected(int(patience.count())))
        return socket.errorString();
    return std::nullopt;
}
