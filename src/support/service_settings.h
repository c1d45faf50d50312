#pragma once

#include <QString>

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
};

// The application's version and build number as compiled in.
struct AppVersion {
    static QString version();
    static QString buildNumber();
};
