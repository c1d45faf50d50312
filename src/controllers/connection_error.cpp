#include "controllers/connection_error.h"

QString ConnectionError::text() const
{
    switch (kind) {
    case Kind::none: return {};
    case Kind::channel: return QStringLiteral("VPN channel error: ") + detail;
    case Kind::permissionDenied: return QStringLiteral("VPN permission denied — accept the system dialog");
    case Kind::engine: return detail.isEmpty() ? QStringLiteral("unknown native error") : detail;
    case Kind::noLink: return QStringLiteral("No VPN link for engine ") + detail;
    case Kind::awgUnreadable: return QStringLiteral("Could not decode AWG conf from link");
    case Kind::linkUnreadable:
        return QStringLiteral("SingBoxConfig.fromUri returned null for ") + detail + QStringLiteral("...");
    case Kind::launchFailed: return QStringLiteral("connect error: ") + detail;
    case Kind::platformCall: return detail;
    case Kind::startTimeout: return QStringLiteral("timeout (25s)\n") + detail;
    case Kind::sharedExit:
        return QStringLiteral("SPEED: нет отдельного AWG для \"") + detail +
               QStringLiteral("\". Выход через общий узел подписки.");
    }
    return {};
}
