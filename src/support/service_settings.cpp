#include "support/service_settings.h"

#include <QUrl>

#include "build_config.h"

#include <QtGlobal>

namespace {
QString fromEnv(const char *name, const char *fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}
} // namespace

ServiceSettings ServiceSettings::compiledIn()
{
    return {QString::fromUtf8(LUMIVA_DEFAULT_SUBSCRIPTION_PRIMARY),
            QString::fromUtf8(LUMIVA_DEFAULT_SUBSCRIPTION_FALLBACK),
            QString::fromUtf8(LUMIVA_DEFAULT_DEVLOG_URL), QString::fromUtf8(LUMIVA_DEFAULT_BOT_URL)};
}

ServiceSettings ServiceSettings::fromEnvironment()
{
    return {fromEnv("LUMIVA_SUBSCRIPTION_PRIMARY", LUMIVA_DEFAULT_SUBSCRIPTION_PRIMARY),
            fromEnv("LUMIVA_SUBSCRIPTION_FALLBACK", LUMIVA_DEFAULT_SUBSCRIPTION_FALLBACK),
            fromEnv("LUMIVA_DEVLOG_URL", LUMIVA_DEFAULT_DEVLOG_URL),
            fromEnv("LUMIVA_BOT_URL", LUMIVA_DEFAULT_BOT_URL)};
}

QString AppVersion::version() { return QStringLiteral(LUMIVA_VERSION); }
QString AppVersion::buildNumber() { return QStringLiteral(LUMIVA_BUILD_NUMBER); }

QStringList ServiceSettings::reachable() const
{
    QStringList servers;
    for (const QString &address : {primarySubscriptionBase, fallbackSubscriptionBase, devLogUrl}) {
        const QUrl url(address);
        if (!url.isValid() || url.host().isEmpty())
            continue;
        const int port = url.port(url.scheme() == QLatin1String("http") ? 80 : 443);
        const QString server = url.host() + u':' + QString::number(port);
        if (!servers.contains(server))
            servers.append(server);
    }
    return servers;
}
