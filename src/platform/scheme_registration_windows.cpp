#include "platform/scheme_registration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString machineClasses = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Classes");
const QString userClasses = QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes");
const QString scheme = QStringLiteral("duvozedad");
// A key's unnamed value, the one the shell reads, is "Default" to QSettings.
const QString commandValue = QStringLiteral("duvozedad/shell/open/command/Default");

std::optional<QString> commandIn(const QString &classes)
{
    const QSettings key(classes, QSettings::NativeFormat);
    const QVariant command = key.value(commandValue);
    return command.isValid() ? std::optional<QString>(command.toString()) : std::nullopt;
}

void writeUserRegistration()
{
    // HKCU\Software\Classes needs no administrator rights and covers this user only.
    QSettings key(userClasses + u'\\' + scheme, QSettings::NativeFormat);
    const QString executable = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    key.setValue(QStringLiteral("Default"), QStringLiteral("URL:Lumiva VPN sign-in link"));
    key.setValue(QStringLiteral("URL Protocol"), QString());
    key.setValue(QStringLiteral("DefaultIcon/Default"), u'"' + executable + QStringLiteral("\",0"));
    key.setValue(QStringLiteral("shell/open/command/Default"), scheme_registration::commandFor(executable));
    key.sync();
}

} // namespace

void registerUrlScheme()
{
    using scheme_registration::Action;
    const Action action =
        scheme_registration::decide(commandIn(machineClasses), commandIn(userClasses),
                                    QDir::toNativeSeparators(QCoreApplication::applicationFilePath()),
                                    [](const QString &program) { return QFileInfo::exists(program); });
    if (action == Action::writeUser) {
        writeUserRegistration();
    } else if (action == Action::removeUser) {
        QSettings classes(userClasses, QSettings::NativeFormat);
        classes.remove(scheme);
        classes.sync();
    }
}
