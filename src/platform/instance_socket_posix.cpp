/*
 * Keeps the socket and its lock in one private directory, and knows a peer by the user id the
 * kernel reports for the connection.
 */
#include "platform/instance_socket.h"

#include "platform/private_directory.h"

#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// In a directory of the user's alone: nobody else can take the name first.
QString privatePath(const QString &fileName)
{
    const PrivateDirectory directory = PrivateDirectory::forCurrentUser();
    // An empty name stands for no usable directory; InstanceLock answers it with unavailable.
    return directory.ok() ? directory.filePath(fileName) : QString();
}

} // namespace

QString instance_socket::nameForCurrentUser() { return privatePath(QStringLiteral("lumiva-vpn.socket")); }

QString instance_socket::lockNameForCurrentUser() { return privatePath(QStringLiteral("lumiva-vpn.lock")); }

// The role is ignored: the kernel reports the other end whichever side asks.
bool instance_socket::peerIsCurrentUser(const QLocalSocket &socket, Peer)
{
    const auto fd = int(socket.socketDescriptor());
    // The descriptor is -1 when the socket has none, so an unconnected peer is refused.
    if (fd < 0)
        return false;
#if defined(SO_PEERCRED)
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(fd, &uid, &gid) == 0 && uid == ::getuid();
#endif
}

void instance_socket::allowForegroundHandover() {}
