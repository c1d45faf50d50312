#include "platform/autostart.h"

#include "platform/private_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

namespace {

// ~/.config/autostart (XDG_CONFIG_HOME) is where desktops look for programs to start at login.
QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/lumiva-vpn.desktop");
}

// Exec's quoting: a reserved character makes the whole path quoted, and inside the
// quotes " ` $ and \ take a backslash.
QString execQuoted(const QString &path)
{
    static const QString plain =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+,:@=-");
    if (std::all_of(path.cbegin(), path.cend(), [](QChar c) { return plain.contains(c); }))
        return path;
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

} // namespace

bool autostart::isEnabled() { return QFile::exists(entryPath()); }

std::optional<QString> autostart::setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled) {
        if (!QFile::exists(path) || QFile::remove(path))
            return std::nullopt;
        return QStringLiteral("Не удалось удалить ") + path;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("Не удалось создать ") + QFileInfo(path).absolutePath();
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Lumiva VPN\n"
                                         "Exec=%1 %2\n"
                                         "Icon=lumiva-vpn\n"
                                         "X-GNOME-Autostart-enabled=true\n"
                                         "NoDisplay=true\n")
                              .arg(execQuoted(QCoreApplication::applicationFilePath()), hiddenArgument);
    if (private_file::writeAtomically(path, entry.toUtf8()))
        return QStringLiteral("Не удалось записать ") + path;
    return std::nullopt;
}

std::optional<QString> autostart::removeAll() { return setEnabled(false); }
