#include "platform/plugin_paths.h"

#include "platform/executable_paths.h"

#include <QCoreApplication>

void plugin_paths::confineToClient()
{
    qunsetenv("QT_PLUGIN_PATH");
    qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    const std::optional<QString> folder = executable_paths::bundledPluginFolder();
    if (!folder)
        return;
    // A folder that cannot be told leaves Qt none: no start rather than plugins from anywhere.
    QCoreApplication::setLibraryPaths(folder->isEmpty() ? QStringList() : QStringList{*folder});
}
