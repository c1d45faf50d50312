#include "platform/private_directory.h"

#include "platform/executable_paths.h"

QString PrivateDirectory::filePath(const QString &fileName) const
{
    return executable_paths::nativeJoin(path, fileName);
}
