#include "platform/instance_socket.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

QString instance_socket::nameForCurrentUser()
{
    // The runtime directory belongs to the user alone; the shared temporary
    // directory is the fallback, with the user id in the name.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!runtime.isEmpty() && ::stat(runtime.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::getuid() && (info.st_mode & 077) == 0)
        return QFile::decodeName(runtime) + QStringLiteral("/lumiva-vpn.socket");
    return QDir::tempPath() + QStringLiteral("/lumiva-vpn-%1.socket").arg(::getuid());
}

bool instance_socket::peerIsCurrentUser(const QLocalSocket &socket, Peer)
{
    const auto fd = int(socket.socketDescriptor());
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
