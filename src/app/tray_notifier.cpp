#include "app/tray_notifier.h"

#include "controllers/vpn_controller.h"
#include "screens/main_screen_model.h"

namespace {
// Trays show a few lines; an engine's error can be its whole log.
constexpr qsizetype longestError = 200;
} // namespace

TrayNotifier::TrayNotifier(MainScreenModel &model, std::function<bool()> windowInFront, Tell tell,
                           QObject *parent)
    : QObject(parent),
      _model(model),
      _controller(model.controller()),
      _windowInFront(std::move(windowInFront)),
      _tell(std::move(tell))
{
    QObject::connect(&_controller, &VpnController::statusChanged, this, &TrayNotifier::_followStatus);
    QObject::connect(&_controller, &VpnController::trafficStalledChanged, this,
                     &TrayNotifier::_followStalled);
    QObject::connect(&_controller, &VpnController::tunnelDropped, this, &TrayNotifier::_tellDropped);
}

void TrayNotifier::_followStatus(VpnStatus status)
{
    if (status == VpnStatus::connected)
        _say(QStringLiteral("Lumiva VPN: подключено"), _model.describe(MainScreenModel::Wording::statusLine));
}

void TrayNotifier::_followStalled(bool stalled)
{
    // The flag also falls when the tunnel goes: only a tunnel still up has its traffic back.
    if (_controller.status() != VpnStatus::connected)
        return;
    const QString location = _controller.tunnelExit().server.name();
    if (stalled)
        _say(QStringLiteral("Lumiva VPN: нет связи через туннель"),
             QStringLiteral("Туннель через ") + location +
                 QStringLiteral(" поднят, но трафик не идёт. Нажмите, чтобы переподключиться."),
             [&model = _model] { model.reconnect(); });
    else
        _say(QStringLiteral("Lumiva VPN: связь восстановлена"),
             QStringLiteral("Трафик снова идёт через ") + location + u'.');
}

void TrayNotifier::_tellDropped()
{
    QString why = _controller.lastError().text().trimmed();
    if (why.isEmpty())
        why = QStringLiteral("Туннель закрылся без вашей команды.");
    else if (why.size() > longestError)
        why = why.left(longestError - 1) + u'…';
    // The guard may keep everything in: then the message says that the internet is cut off.
    if (_model.blocked())
        why += u'\n' + MainScreenModel::blockedSentence() + u'.';
    _say(QStringLiteral("Lumiva VPN: соединение прервано"),
         why + QStringLiteral("\nНажмите, чтобы подключиться снова."),
         [&model = _model] { model.reconnect(); });
}

void TrayNotifier::_say(const QString &title, const QString &text, std::function<void()> onClick)
{
    if (_windowInFront())
        return;
    _tell(title, text, std::move(onClick));
}
