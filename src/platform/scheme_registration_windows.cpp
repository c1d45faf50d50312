#include "platform/scheme_registration.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

namespace {

void setIfDifferent(QSettings &key, const QString &name, const QString &value)
{
    if (key.value(name).toString() != value || !key.contains(name))
        key.setValue(name, value);
}

} // namespace

void registerUrlScheme()
{
    // HKCU\Software\Classes needs no administrator rights and covers this user only.
    QSettings key(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\duvozedad"), QSettings::NativeFormat);
    const QString executable = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    setIfDifferent(key, QStringLiteral("Default"), QStringLiteral("URL:Lumiva VPN sign-in link"));
    setIfDifferent(key, QStringLiteral("URL Protocol"), QString());
    setIfDifferent(key, QStringLiteral("DefaultIcon/Default"), u'"' + executable + QStringLiteral("\",0"));
    setIfDifferent(key, QStringLiteral("shell/open/command/Default"),
                   u'"' + executable + QStringLiteral("\" \"%1\""));
    key.sync();
}
