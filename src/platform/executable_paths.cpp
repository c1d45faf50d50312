/*
 * Works out paths through Qt; clientDirectory needs the application object to exist first.
 */
#include "platform/executable_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace executable_paths {

QString clientDirectory()
{
    const QFileInfo executable(QCoreApplication::applicationFilePath());
    const QString resolved = executable.canonicalFilePath();
    // canonicalFilePath is empty when the file is gone, as after a replacement, so the unresolved
    // absolute path stands in.
    return QFileInfo(resolved.isEmpty() ? executable.absoluteFilePath() : resolved).absolutePath();
}

QString nativeJoin(const QString &directory, const QString &fileName)
{
    return QDir::toNativeSeparators(QDir(directory).filePath(fileName));
}

} // namespace executable_paths
