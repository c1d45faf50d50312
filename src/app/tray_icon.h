#pragma once

#include "models/vpn_status.h"
#include "screens/aligned_ticks.h"
#include "support/task_scope.h"

#include <QCoro/QCoroTask>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <tuple>

class QAction;
class QSettings;
class AccountSession;
class MainScreenModel;
class VpnController;

// The client's place in the system tray: a picture of the connection, a tooltip that
// says it in words (with the tunnel's time and traffic while it is up), and a menu with
// the orb's command (and the ways on the main screen offers under the state: the guard's
// way out while it blocks the internet, reconnect now and switch protocol while the tunnel
// is being brought back), the location, the window, start at login, connect at start, the
// guard's two settings and quit. A click on the picture shows or hides the window. The
// session tells when a connect becomes possible or impossible: signed out, the menu offers
// none.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // `preferences`: where connect at start is kept.
    TrayIcon(MainScreenModel &model, AccountSession &session, QSettings &preferences,
             QObject *parent = nullptr);

    // What the first close of the window to the tray says: a title and a text.
    static std::pair<QString, QString> closedToTrayMessage(VpnStatus status);

    // Shows the picture, now or once the desktop has a tray.
    void show();
    // Whether the desktop has a tray now: it may come and go (a desktop restarting).
    static bool isAvailable();
    // The window's item follows whether the window is shown.
    void setWindowShown(bool shown);
    // A message from the tray, once its picture is in place. A click on it runs
    // `onClick`, as long as no later message took its place.
    void tell(const QString &title, const QString &message, std::function<void()> onClick = {});

    // The menu and the tooltip as the tray shows them.
    const QMenu &menu() const { return _menu; }
    QString toolTip() const { return _icon.toolTip(); }

signals:
    void windowToggleRequested();
    void quitRequested();

private:
    void _sync();
    void _refreshFigures();
    void _showToolTip();
    void _setStartAtLogin(bool enabled);
    void _showStartAtLogin();
    // The guard's settings as the user just ticked them; the items show the guard as it is
    // once the engine service has answered (a refusal is the controller's last error).
    QCoro::Task<> _setGuardSettings();
    void _showGuard();

    MainScreenModel &_model;
    VpnController &_controller;
    QSettings &_preferences;
    QSystemTrayIcon _icon;
    QMenu _menu;
    QAction *_connection;
    QAction *_liftGuard;
    QAction *_reconnectNow;
    QAction *_switchProtocol;
    QAction *_location;
    QAction *_window;
    QAction *_startAtLogin;
    QAction *_connectAtStart;
    QAction *_allowLan;
    QAction *_lockdown;
    QAction *_guardUnavailable;
    // The picture is redrawn only when what it shows changes.
    std::optional<std::tuple<VpnStatus, EngineType, bool>> _pictured;
    std::function<void()> _onMessageClick;
    // While the tunnel is up the tooltip's figures move on once a minute: trays give no
    // word of a tooltip about to be read.
    AlignedTicks _figuresTicks;
    QString _figures; // the tooltip's line of time and traffic; empty while no tunnel is up
    TaskScope _tasks;
};
