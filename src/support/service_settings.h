#pragma once

#include <QString>
#include <QStringList>

// Where the service lives. Compiled in; each value can be overridden by its
// environment variable (LUMIVA_SUBSCRIPTION_PRIMARY, LUMIVA_SUBSCRIPTION_FALLBACK,
// LUMIVA_DEVLOG_URL, LUMIVA_BOT_URL) for tests, demos and self-hosting.
struct ServiceSettings {
    QString primarySubscriptionBase;
    QString fallbackSubscriptionBase;
    QString devLogUrl;
    QString botUrl;

    static ServiceSettings compiledIn();
    static ServiceSettings fromEnvironment();
    // The servers the client talks to outside the tunnel, as "host:port": the two
    // subscription addresses and the diagnostic one.
    QStringList reachable() const;
};

// The application's version and build number as compiled in.
struct AppVersion {
    static QString version();
    static QString buildNumber();
};
