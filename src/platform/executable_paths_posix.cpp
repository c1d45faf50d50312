/*
 * Gives fixed answers, except for sameFile, which asks the file system.
 */
#include "platform/executable_paths.h"

#include <QFile>

#include <sys/stat.h>

QString executable_paths::singBoxFileName() { return QStringLiteral("sing-box"); }

std::optional<QString> executable_paths::bundledPluginFolder() { return std::nullopt; }

bool executable_paths::sameFile(const QString &first, const QString &second)
{
    struct stat one {};
    struct stat other {};
    // Inode numbers repeat across devices, so both must match. A failed stat ends the chain before
    // its zeroed fields are compared.
    return ::stat(QFile::encodeName(first).constData(), &one) == 0 &&
           ::stat(QFile::encodeName(second).constData(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}
