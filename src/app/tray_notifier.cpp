#include "app/tray_notifier.h"

#include "controllers/failure_wording.h"
#include "controllers/vpn_controller.h"
#include "screens/main_screen_model.h"

#include <utility>

TrayNotifier::TrayNotifier(MainScreenModel &model, std::function<bool()> windowInFront, Tell tell,
                           QObject *parent)
    : QObject(parent),
      _model(model),
      _controller(model.controller()),
      _windowInFront(std::move(windowInFront)),
      _tell(std::move(tell))
{
    QObject::connect(&_model, &MainScreenModel::shownStatusChanged, this, &TrayNotifier::_followShownStatus);
    // A stall the client answers with a recovery at once is told as that recovery: read on
    // the next turn, once the controller has acted on it.
    QObject::connect(&_controller, &VpnController::trafficStalledChanged, this, &TrayNotifier::_followStalled,
                     Qt::QueuedConnection);
    QObject::connect(&_controller, &VpnController::tunnelDropped, this, [this] {
        if (!std::exchange(_dropSaid, false))
            _tellDropped();
    });
    // The user's stop ends a recovery without a word: it is no drop.
    QObject::connect(&_model, &MainScreenModel::stopAsked, this, [this] { _recovering = false; });
    // A connect that got no locations, or a key the service refused, ends in a word too.
    QObject::connect(&_controller, &VpnController::subscriptionProblemChanged, this,
                     &TrayNotifier::_followSubscriptionProblem);
}

void TrayNotifier::_followSubscriptionProblem()
{
    const SubscriptionProblem &problem = _controller.subscriptionProblem();
    switch (problem.kind) {
    case SubscriptionProblem::Kind::none: break;
    case SubscriptionProblem::Kind::unreachable:
        _say(QStringLiteral("Lumiva VPN: не подключено"), problem.text(),
             [&model = _model] { model.reconnect(); });
        break;
    case SubscriptionProblem::Kind::refused:
        _say(QStringLiteral("Lumiva VPN: ключ не принят"), problem.text());
        break;
    }
}

void TrayNotifier::_followShownStatus(VpnStatus shown)
{
    const bool wasRecovering = std::exchange(_recovering, _model.recovering());
    _dropSaid = false;
    if (shown != VpnStatus::connected)
        _stallSaid = false;
    switch (shown) {
    case VpnStatus::connecting:
        if (_recovering && !wasRecovering)
            _say(QStringLiteral("Lumiva VPN: восстанавливаем соединение"),
                 // What to do is the client's own here: what happened, and that it acts.
                 FailureWording::of(_controller.recovery().cause).what +
                     QStringLiteral(".\nLumiva VPN подключится снова сам."));
        break;
    case VpnStatus::connected:
        if (wasRecovering)
            _say(QStringLiteral("Lumiva VPN: связь восстановлена"),
                 QStringLiteral("Трафик снова идёт") + _through() + u'.');
        else
            _say(QStringLiteral("Lumiva VPN: подключено"),
                 _model.describe(MainScreenModel::Wording::statusLine));
        break;
    case VpnStatus::disconnected:
        // A recovery that found nothing to mend the tunnel with: it is gone. The controller
        // tells of the drop too when a tunnel was up (told here already).
        if (wasRecovering) {
            _tellDropped();
            _dropSaid = true;
        }
        break;
    case VpnStatus::disconnecting: break;
    }
}

void TrayNotifier::_followStalled()
{
    const bool stalled = _model.stalled();
    if (stalled == _stallSaid)
        return;
    _stallSaid = stalled;
    const QString through = _through();
    if (stalled)
        _say(QStringLiteral("Lumiva VPN: нет связи через туннель"),
             QStringLiteral("Туннель") + through +
                 QStringLiteral(" поднят, но трафик не идёт. Нажмите, чтобы переподключиться."),
             [&model = _model] { model.reconnect(); });
    else if (_model.shownStatus() == VpnStatus::connected)
        _say(QStringLiteral("Lumiva VPN: связь восстановлена"),
             QStringLiteral("Трафик снова идёт") + through + u'.');
}

QString TrayNotifier::_through() const
{
    const ServerNode &server = _controller.tunnelExit().server;
    return server.isPlaceholder() ? QString() : QStringLiteral(" через ") + server.name();
}

void TrayNotifier::_tellDropped()
{
    QString why = FailureWording::of(_controller.lastError()).sentence();
    if (why.isEmpty())
        why = QStringLiteral("Туннель закрылся без вашей команды.");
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
