#include "platform/private_directory.h"

#include <QDir>

PrivateDirectory PrivateDirectory::forCurrentUser() { return {QDir::tempPath(), {}}; }

PrivateDirectory PrivateDirectory::at(const QString &path)
{
    if (!QDir().mkpath(path))
        return {{}, QStringLiteral("cannot create ") + path};
    return {path, {}};
}
