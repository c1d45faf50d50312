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

// One argument of Exec: a path of plain characters stays as it is (xdg-open without a
// desktop session cannot start a quoted program); any other is quoted, and inside the
// quotes " ` $ and \ take a backslash. A % is doubled wherever it stands, so that it is
// never read as a field code.
QString execArgument(const QString &argument)
{
    static const QString plain =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+,:@=-");
    const bool bare =
        std::all_of(argument.cbegin(), argument.cend(), [](QChar c) { return plain.contains(c); });
    QString written;
    for (const QChar c : argument) {
        if (!bare && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            written += u'\\';
        if (c == u'%')
            written += u'%';
        written += c;
    }
    return bare ? written : u'"' + written + u'"';
}

// Exec is a string value, whose escapes a desktop undoes before it reads the command
// line: every backslash is written twice, a tab as \t.
QString stringValue(const QString &text)
{
    QString value;
    for (const QChar c : text) {
        if (c == u'\\')
            value += QStringLiteral("\\\\");
        else if (c == u'\t')
            value += QStringLiteral("\\t");
        else
            value += c;
    }
    return value;
}

// A line feed would end the value and begin a line of the path's choosing; a string
// value has no place for the other control characters at all.
bool hasControlCharacter(const QString &path)
{
    return std::any_of(path.cbegin(), path.cend(),
                       [](QChar c) { return c.category() == QChar::Other_Control && c != u'\t'; });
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
    const QString executable = QCoreApplication::applicationFilePath();
    if (hasControlCharacter(executable))
        return QStringLiteral("Запуск при входе недоступен: в пути к программе есть перевод строки "
                              "или другой управляющий символ");
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("Не удалось создать ") + QFileInfo(path).absolutePath();
    const QString entry =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Lumiva VPN\n"
                       "Exec=%1\n"
                       "Icon=lumiva-vpn\n"
                       "X-GNOME-Autostart-enabled=true\n"
                       "NoDisplay=true\n")
            .arg(stringValue(execArgument(executable) + u' ' + execArgument(hiddenArgument)));
    if (private_file::writeAtomically(path, entry.toUtf8()))
        return QStringLiteral("Не удалось записать ") + path;
    return std::nullopt;
}

std::optional<QString> autostart::removeAll() { return setEnabled(false); }
