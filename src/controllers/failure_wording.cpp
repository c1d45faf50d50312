#include "controllers/failure_wording.h"

namespace {
using Action = FailureWording::Action;

FailureWording ofEngine(EngineFailure::Kind kind)
{
    using Kind = EngineFailure::Kind;
    switch (kind) {
    case Kind::launchFailed:
        return {FailureWording::tr("Не удалось запустить sing-box"),
                FailureWording::tr("Откройте журнал: там сказано, что ему помешало."), Action::openLog};
    case Kind::configNotWritten:
        return {FailureWording::tr("Не удалось сохранить настройки туннеля"),
                FailureWording::tr("Проверьте, есть ли место на диске, и переподключитесь."),
                Action::reconnect};
    case Kind::recordNotWritten:
        return {FailureWording::tr("Не удалось сохранить сведения о туннеле"),
                FailureWording::tr("Проверьте, есть ли место на диске, и переподключитесь."),
                Action::reconnect};
    case Kind::linkUnusable:
        return {FailureWording::tr("Эта локация не работает с выбранным протоколом"),
                FailureWording::tr("Выберите другую локацию или смените протокол."), Action::chooseLocation};
    case Kind::noTunnelRight:
        return {FailureWording::tr("Нет прав на создание туннеля: sing-box не может создать TUN-устройство"),
                FailureWording::tr("Установите службу Lumiva VPN или запустите клиент от имени root."),
                Action::reconnect};
    case Kind::exited:
        return {FailureWording::tr("sing-box внезапно остановился"),
                FailureWording::tr("Откройте журнал, чтобы узнать причину, или переподключитесь."),
                Action::openLog};
    case Kind::startTimedOut:
        return {FailureWording::tr("Локация не ответила вовремя, туннель не поднялся"),
                FailureWording::tr("Выберите другую локацию или попробуйте ещё раз."),
                Action::chooseLocation};
    case Kind::serviceGone:
        return {FailureWording::tr("Связь со службой Lumiva VPN потеряна, туннель закрыт"),
                FailureWording::tr("Переподключитесь; если не выйдет, перезапустите службу Lumiva VPN."),
                Action::reconnect};
    case Kind::serviceStopping:
        return {FailureWording::tr("Служба Lumiva VPN останавливается, туннель закрыт"),
                FailureWording::tr("Переподключитесь, когда служба снова запустится."), Action::reconnect};
    case Kind::busy:
        return {FailureWording::tr("Lumiva VPN уже подключён в другом сеансе этого компьютера"),
                FailureWording::tr("Отключите его там и переподключитесь."), Action::reconnect};
    case Kind::refused:
        return {FailureWording::tr("Служба Lumiva VPN отклонила запрос"),
                FailureWording::tr("Переподключитесь; если не выйдет, переустановите Lumiva VPN."),
                Action::reconnect};
    case Kind::noGuard:
        return {FailureWording::tr("Не удалось включить защиту от утечек, подключение не начато"),
                FailureWording::tr("Переподключитесь; если не выйдет, перезапустите компьютер."),
                Action::reconnect};
    }
    return {};
}
} // namespace

FailureWording FailureWording::of(const ConnectionError &error)
{
    using Kind = ConnectionError::Kind;
    switch (error.kind) {
    case Kind::none: return {};
    case Kind::engine: return ofEngine(error.engineFailure.value_or(EngineFailure::Kind::launchFailed));
    // Every location of a catalogue has its VLESS link, which SPEED falls back to: what lacks
    // a link is a subscription with no location for the chosen protocol, which a connect
    // asks again.
    case Kind::noLink:
        return {tr("Для выбранного протокола нет подключения"),
                tr("Смените протокол или переподключитесь, чтобы получить список локаций заново."),
                Action::reconnect};
    case Kind::awgUnreadable:
        return {tr("Не удалось прочитать настройки AmneziaWG этой локации"), tr("Выберите другую локацию."),
                Action::chooseLocation};
    case Kind::linkUnreadable:
        return {tr("Не удалось прочитать ссылку этой локации"), tr("Выберите другую локацию."),
                Action::chooseLocation};
    case Kind::startTimeout: return ofEngine(EngineFailure::Kind::startTimedOut);
    case Kind::sharedExit:
        return {tr("SPEED: нет отдельного AWG для \"%1\"").arg(error.detail),
                tr("Выход через общий узел подписки."), Action::chooseLocation};
    case Kind::noTraffic:
        return {tr("Нет ответа от локации: трафик не проходит через туннель"),
                tr("Переподключитесь или выберите другую локацию."), Action::reconnect};
    }
    return {};
}

QString FailureWording::label(Action action)
{
    switch (action) {
    case Action::reconnect: return tr("Переподключить");
    case Action::chooseLocation: return tr("Выбрать другую локацию");
    case Action::openLog: return tr("Открыть журнал");
    }
    return {};
}

QString FailureWording::sentence() const
{
    return what.isEmpty() ? QString() : what + QStringLiteral(". ") + advice;
}
