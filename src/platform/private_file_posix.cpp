#include "platform/private_file.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QString> private_file::replace(const QString &source, const QString &target)
{
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return std::nullopt;
    return QStringLiteral("cannot replace ") + target + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

std::optional<QString> private_file::ensure(const QString &path)
{
    const int file =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return QStringLiteral("cannot open ") + path + QStringLiteral(": ") +
               QString::fromLocal8Bit(std::strerror(errno));
    struct stat info {};
    const bool isPrivate = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                           (info.st_mode & 077) == 0;
    ::close(file);
    if (!isPrivate)
        return path + QStringLiteral(" is not a file of this account's alone");
    return std::nullopt;
}
