#include "platform/installation_processes.h"

#include <QFileInfo>

QString installation_processes::executableFolder()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

// A Linux package manager replaces files under running programs without harm, and the
// client there is no installer's business.
std::optional<QString> installation_processes::endAll(const QString &)
{
    return QStringLiteral("--quit-clients нужна только установщику для Windows");
}
