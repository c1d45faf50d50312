#include "app/tray_icon.h"

#include "app/start_connection.h"
#include "app/tray_picture.h"
#include "controllers/account_session.h"
#include "controllers/vpn_controller.h"
#include "platform/autostart.h"
#include "screens/main_screen_model.h"
#include "screens/traffic_figures.h"

#include <QAction>

using namespace std::chrono_literals;

TrayIcon::TrayIcon(MainScreenModel &model, AccountSession &session, QSettings &preferences, QObject *parent)
    : QObject(parent),
      _model(model),
      _controller(model.controller()),
      _preferences(preferences),
      _connection(_menu.addAction(QString())),
      _liftGuard(_menu.addAction(QStringLiteral("Отключить защиту"))),
      _reconnectNow(_menu.addAction(QStringLiteral("Переподключить сейчас"))),
      _switchProtocol(_menu.addAction(QStringLiteral("Сменить протокол"))),
      _location(_menu.addAction(QString())),
      _window(nullptr),
      _startAtLogin(nullptr),
      _connectAtStart(nullptr),
      _allowLan(nullptr),
      _lockdown(nullptr),
      _guardUnavailable(nullptr),
      _figuresTicks(
          _controller.clock(), 1min, [this] { return _controller.connectedSinceMs(); },
          [this] { _refreshFigures(); })
{
    // The client's own dark glass, not the desktop's light default.
    _menu.setStyleSheet(QStringLiteral(
        "QMenu { background: #140C1E; color: #F2ECF8; border: 1px solid rgba(191, 90, 242, 90); padding: "
        "6px; }"
        "QMenu::item { padding: 7px 22px 7px 14px; border-radius: 6px; }"
        "QMenu::item:selected { background: rgba(191, 90, 242, 70); }"
        "QMenu::item:disabled { color: rgba(255, 255, 255, 110); }"
        "QMenu::separator { height: 1px; background: rgba(255, 255, 255, 22); margin: 5px 8px; }"
        "QMenu::indicator { width: 12px; height: 12px; border-radius: 3px; }"
        "QMenu::indicator:unchecked { border: 1px solid rgba(255, 255, 255, 110); }"
        "QMenu::indicator:checked { background: #BF5AF2; border: 1px solid #D67EFF; }"));
    _location->setEnabled(false);
    _menu.addSeparator();
    _window = _menu.addAction(QStringLiteral("Показать окно"));
    _startAtLogin = _menu.addAction(QStringLiteral("Запускать при входе в систему"));
    _startAtLogin->setCheckable(true);
    _connectAtStart = _menu.addAction(QStringLiteral("Подключаться при запуске"));
    _connectAtStart->setCheckable(true);
    _connectAtStart->setChecked(StartConnection::enabled(_preferences));
    _allowLan = _menu.addAction(QStringLiteral("Разрешить локальную сеть"));
    _allowLan->setCheckable(true);
    _lockdown = _menu.addAction(QStringLiteral("Блокировать интернет без VPN"));
    _lockdown->setCheckable(true);
    // Said once, under both: without the service there is no guard to set.
    _guardUnavailable = _menu.addAction(QStringLiteral("Защита работает только со службой Lumiva VPN"));
    _guardUnavailable->setEnabled(false);
    _menu.addSeparator();
    QAction *quit = _menu.addAction(QStringLiteral("Выйти из Lumiva VPN"));

    _icon.setContextMenu(&_menu);
    // Read when the menu opens, not at every start: on Windows it asks the Task
    // Scheduler, and the entry may have been changed from outside meanwhile.
    QObject::connect(&_menu, &QMenu::aboutToShow, this, &TrayIcon::_showStartAtLogin);
    QObject::connect(_connection, &QAction::triggered, this, [this] { _model.toggle(); });
    QObject::connect(_liftGuard, &QAction::triggered, this, [this] { _model.liftGuard(); });
    QObject::connect(_reconnectNow, &QAction::triggered, this, [this] { _model.reconnectNow(); });
    QObject::connect(_switchProtocol, &QAction::triggered, this, [this] { _model.switchProtocol(); });
    QObject::connect(_window, &QAction::triggered, this, &TrayIcon::windowToggleRequested);
    QObject::connect(_startAtLogin, &QAction::toggled, this, &TrayIcon::_setStartAtLogin);
    QObject::connect(_connectAtStart, &QAction::toggled, this,
                     [this](bool enabled) { StartConnection::setEnabled(_preferences, enabled); });
    for (QAction *setting : {_allowLan, _lockdown})
        QObject::connect(setting, &QAction::toggled, this,
                         [this] { TaskScope::launch(_setGuardSettings()); });
    QObject::connect(quit, &QAction::triggered, this, &TrayIcon::quitRequested);
    QObject::connect(&_icon, &QSystemTrayIcon::activated, this,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger)
                             emit windowToggleRequested();
                     });
    QObject::connect(&_icon, &QSystemTrayIcon::messageClicked, this, [this] {
        if (const std::function<void()> onClick = std::exchange(_onMessageClick, {}))
            onClick();
    });
    // The figures first: the tooltip that _sync shows carries them.
    QObject::connect(&_controller, &VpnController::statusChanged, this, &TrayIcon::_refreshFigures);
    QObject::connect(&_controller, &VpnController::statusChanged, this, &TrayIcon::_sync);
    QObject::connect(&_controller, &VpnController::engineChanged, this, &TrayIcon::_sync);
    QObject::connect(&_controller, &VpnController::selectedServerChanged, this, &TrayIcon::_sync);
    QObject::connect(&_controller, &VpnController::serversChanged, this, &TrayIcon::_sync);
    QObject::connect(&_controller, &VpnController::tunnelExitChanged, this, &TrayIcon::_sync);
    QObject::connect(&_controller, &VpnController::trafficStalledChanged, this, &TrayIcon::_sync);
    QObject::connect(&_controller, &VpnController::recoveryChanged, this, &TrayIcon::_refreshFigures);
    QObject::connect(&_controller, &VpnController::recoveryChanged, this, &TrayIcon::_sync);
    QObject::connect(&_controller, &VpnController::guardChanged, this, &TrayIcon::_sync);
    // The controller's key changes without a word of its own; the session announces it.
    QObject::connect(&session, &AccountSession::signedInChanged, this, &TrayIcon::_sync);
    _refreshFigures();
    _sync();
}

std::pair<QString, QString> TrayIcon::closedToTrayMessage(VpnStatus status)
{
    const bool tunnel = status == VpnStatus::connected || status == VpnStatus::connecting;
    return {QStringLiteral("Lumiva VPN работает в трее"),
            tunnel ? QStringLiteral("Окно закрыто, а защита остаётся включённой. Нажмите на значок, "
                                    "чтобы вернуть окно.")
                   : QStringLiteral("Окно закрыто, а Lumiva VPN продолжает работать. Нажмите на значок, "
                                    "чтобы вернуть окно.")};
}

void TrayIcon::show()
{
    // Shown even without a tray yet: a tray that comes later (the desktop still
    // starting at login) takes the picture in when it appears.
    _icon.show();
}

bool TrayIcon::isAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::setWindowShown(bool shown)
{
    _window->setText(shown ? QStringLiteral("Скрыть окно") : QStringLiteral("Показать окно"));
}

void TrayIcon::tell(const QString &title, const QString &message, std::function<void()> onClick)
{
    _onMessageClick = std::move(onClick);
    _icon.showMessage(title, message, _icon.icon(), 8000);
}

void TrayIcon::_sync()
{
    // While the client brings the tunnel back, the tray shows it coming up, as the window does.
    const VpnStatus status = _model.shownStatus();
    const bool stalled = _model.stalled();
    const std::tuple pictured{status, _controller.engine(), stalled};
    if (_pictured != pictured) {
        _pictured = pictured;
        _icon.setIcon(trayPicture(status, _controller.engine(), stalled));
    }
    _showToolTip();

    switch (status) {
    case VpnStatus::disconnected: _connection->setText(QStringLiteral("Подключить")); break;
    // A recovery stops the tunnel the user had, not a connect they just asked for.
    case VpnStatus::connecting:
        _connection->setText(_model.recovering() ? QStringLiteral("Отключить")
                                                 : QStringLiteral("Отменить подключение"));
        break;
    case VpnStatus::connected: _connection->setText(QStringLiteral("Отключить")); break;
    case VpnStatus::disconnecting: _connection->setText(QStringLiteral("Отключение…")); break;
    }
    _connection->setEnabled(status == VpnStatus::disconnected ? _model.signedIn()
                                                              : status != VpnStatus::disconnecting);
    _liftGuard->setVisible(_model.blocked());
    _reconnectNow->setVisible(_model.canReconnectNow());
    _switchProtocol->setVisible(_model.canSwitchProtocol());
    _showGuard();
    // A tunnel is named by the location it runs through; with none, by the choice, once
    // the subscription's locations have come in (and the session that brought them lasts).
    // Before the catalogue nothing is named: the placeholder is no location.
    const bool live = status != VpnStatus::disconnected;
    const ServerNode &location = live ? _controller.tunnelExit().server : _controller.selectedServer();
    _location->setVisible(!location.isPlaceholder() &&
                          (live || (_model.signedIn() && _model.hasCatalogue())));
    _location->setText(QStringLiteral("Локация: ") + location.title());
}

// Read when the tunnel comes up or goes, then once a minute: not at every change of the
// catalogue (a latency sweep every 10 s), which does not move them.
void TrayIcon::_refreshFigures()
{
    // A tunnel being tried while the client recovers is not yet one to count.
    const std::optional<qint64> since =
        _model.shownStatus() == VpnStatus::connected ? _controller.connectedSinceMs() : std::nullopt;
    _figures =
        since ? traffic_figures::trayLine(_controller.clock().nowMs() - *since, _controller.readTraffic())
              : QString();
    _figuresTicks.setRunning(since.has_value());
    _showToolTip();
}

void TrayIcon::_showToolTip()
{
    QString tip = _model.describe(MainScreenModel::Wording::trayTooltip);
    if (!_figures.isEmpty())
        tip += u'\n' + _figures;
    // Qt hands every tooltip to the tray host, the same text too; the status changes seldom.
    if (tip != _icon.toolTip())
        _icon.setToolTip(tip);
}

void TrayIcon::_setStartAtLogin(bool enabled)
{
    const std::optional<QString> error = autostart::setEnabled(enabled);
    if (!error)
        return;
    _showStartAtLogin();
    tell(QStringLiteral("Автозапуск не изменён"), *error);
}

void TrayIcon::_showStartAtLogin()
{
    const QSignalBlocker quiet(_startAtLogin);
    _startAtLogin->setChecked(autostart::isEnabled());
}

QCoro::Task<> TrayIcon::_setGuardSettings()
{
    const TaskScope::Liveness alive = _tasks.alive();
    co_await _controller.setGuardSettings(_allowLan->isChecked(), _lockdown->isChecked());
    if (alive)
        _showGuard();
}

void TrayIcon::_showGuard()
{
    const GuardStatus guard = _controller.guard();
    for (auto [setting, on] : {std::pair{_allowLan, guard.allowLan}, std::pair{_lockdown, guard.lockdown}}) {
        const QSignalBlocker quiet(setting);
        setting->setChecked(on);
        setting->setEnabled(guard.available);
    }
    _guardUnavailable->setVisible(!guard.available);
}
