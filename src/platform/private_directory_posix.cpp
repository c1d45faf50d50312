#include "platform/private_directory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A real directory (not a link to one), owned by this user, closed to everyone else.
bool isPrivate(const QByteArray &path, struct stat &info)
{
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 077) == 0;
}

} // namespace

PrivateDirectory PrivateDirectory::forCurrentUser()
{
    struct stat info {};
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivate(runtime, info))
        return {QFile::decodeName(runtime), {}};

    // Inside the user's own cache directory, where no other user can create it first (a
    // name under the shared temporary directory could be taken by anyone, and with it
    // every connect).
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return {{}, QStringLiteral("there is no cache directory for this user")};
    return at(cache + QStringLiteral("/lumiva-vpn"));
}

PrivateDirectory PrivateDirectory::at(const QString &path)
{
    const QString parent = QFileInfo(path).path();
    const QByteArray encoded = QFile::encodeName(path);
    if (!QDir().mkpath(parent))
        return {{}, QStringLiteral("cannot create ") + parent};
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return {{},
                QStringLiteral("cannot create ") + path + QStringLiteral(": ") +
                    QString::fromLocal8Bit(std::strerror(errno))};
    struct stat info {};
    if (!isPrivate(encoded, info))
        return {{}, path + QStringLiteral(" is not a directory of this user's alone")};
    return {path, {}};
}
