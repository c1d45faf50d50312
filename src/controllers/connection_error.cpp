#include "controllers/connection_error.h"

QString ConnectionError::text() const
{
    switch (kind) {
    case Kind::none: return {};
    case Kind::engine: return detail;
    case Kind::noLink: return QStringLiteral("No VPN link for engine ") + detail;
    case Kind::awgUnreadable: return QStringLiteral("Could not decode AWG conf from link");
    case Kind::linkUnreadable:
        return QStringLiteral("SingBoxConfig.fromUri returned null for ") + detail + QStringLiteral("...");
    case Kind::startTimeout: return QStringLiteral("timeout (25s)\n") + detail;
    case Kind::noTraffic: return QStringLiteral("Нет ответа от локации: трафик не проходит через туннель");
    case Kind::sharedExit:
        return QStringLiteral("no AWG link of its own for ") + detail + QStringLiteral(", shared exit");
    }
    return {};
}

ConnectionError ConnectionError::ofEngine(const EngineFailure &failure)
{
    return {Kind::engine, engineFailureText(failure), failure.kind};
}

QString engineFailureText(const EngineFailure &failure)
{
    using FailureKind = EngineFailure::Kind;
    switch (failure.kind) {
    case FailureKind::launchFailed: return QStringLiteral("failed to launch sing-box: ") + failure.detail;
    case FailureKind::configNotWritten:
        return QStringLiteral("Не удалось сохранить настройки туннеля: ") + failure.detail;
    case FailureKind::recordNotWritten:
        return QStringLiteral("Не удалось сохранить сведения о туннеле: ") + failure.detail;
    case FailureKind::linkUnusable: return QStringLiteral("could not convert AWG config for Windows");
    case FailureKind::noTunnelRight:
        return QStringLiteral("Нет прав на создание туннеля: sing-box не может создать TUN-устройство. "
                              "Установите службу Lumiva VPN или запустите клиент от имени root.");
    case FailureKind::exited: {
        // An engine taken over from an earlier run: its code is not known.
        if (!failure.exitCode)
            return QStringLiteral("sing-box exited");
        QString text = QStringLiteral("sing-box exited (code %1)").arg(*failure.exitCode);
        if (!failure.detail.isEmpty())
            text += QStringLiteral(": ") + failure.detail;
        return text;
    }
    case FailureKind::startTimedOut: return QStringLiteral("VLESS/WG connection timeout (25s)");
    case FailureKind::serviceGone:
        return QStringLiteral("Связь со службой Lumiva VPN потеряна, туннель закрыт");
    case FailureKind::serviceStopping:
        return QStringLiteral("Служба Lumiva VPN останавливается, туннель закрыт");
    case FailureKind::busy:
        return QStringLiteral("Lumiva VPN уже подключён в другом сеансе (") + failure.detail + u')';
    case FailureKind::refused: return QStringLiteral("Служба Lumiva VPN отклонила запрос: ") + failure.detail;
    case FailureKind::noGuard:
        return QStringLiteral("Не удалось включить защиту от утечек, подключение не начато: ") +
               failure.detail;
    }
    return {};
}
