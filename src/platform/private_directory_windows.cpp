#include "platform/private_directory.h"

#include "platform/object_security.h"

#include <QDir>
#include <QFileInfo>

PrivateDirectory PrivateDirectory::forCurrentUser() { return {QDir::tempPath(), {}}; }

PrivateDirectory PrivateDirectory::at(const QString &path)
{
    const QString parent = QFileInfo(path).path();
    if (!QDir().mkpath(parent))
        return {{}, QStringLiteral("cannot create ") + parent};
    if (const std::optional<QString> error =
            object_security::makeAdminOnly(path, object_security::Kind::directory))
        return {{}, *error};
    return {path, {}};
}
