#include "platform/private_file.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

std::optional<QString> private_file::replace(const QString &source, const QString &target)
{
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return std::nullopt;
    return QStringLiteral("cannot replace ") + target + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}
