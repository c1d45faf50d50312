#pragma once

#include "screens/app_context.h"
#include "support/task_scope.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSettings>
#include <QWidget>
#include <memory>

class AccessKeyStore;
class AccountSession;
class BannerHost;
class Clipboard;
class Clock;
class DeepLinkService;
class DevLogService;
class Haptics;
class LinkOpener;
class LinkReceiver;
class MainScreenModel;
class MarzbanService;
class PageStack;
class QNetworkAccessManager;
class QuitRequest;
class StartConnection;
class TrayIcon;
class TrayNotifier;
class ExitProbe;
class SystemEvents;
class VpnController;

// The root of the window. Owns the one controller for the whole run, the session
// (which takes `keyStore`) and the services around them, shows the page the session
// calls for and starts the sign-in link handler after the first frame. Sign-in links
// come from `links` (none: no links).
//
// It lives in the system tray when the desktop has one: closing the window hides it
// there and the tunnel stays up; without a tray, closing ends the client and the tunnel
// still stays up, for the next start to take over. Quit (from the tray) stops the tunnel
// first. The window's size and place are kept between runs.
class DuvozeDadApp : public QWidget {
    Q_OBJECT
public:
    DuvozeDadApp(Clock &clock, std::unique_ptr<AccessKeyStore> keyStore, ServiceSettings settings,
                 LinkReceiver *links = nullptr, QWidget *parent = nullptr);
    ~DuvozeDadApp() override;

    // Shows the window, or (started at login) leaves it hidden in the tray when there is one.
    void start(bool hidden);

    AppContext &context() { return *_context; }
    PageStack &navigator() { return *_pages; }
    DeepLinkService &deepLinks() { return *_deepLinks; }
    BannerHost &banners() { return *_banners; }
    void bringToFront();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Stops the tunnel, then ends the client; within the 3 s a stop may take.
    QCoro::Task<> _quit();
    void _toggleWindow();
    void _placeWindow();
    void _keepPlace();
    void _startLinkHandler();
    void _leave();
    // While hidden in the tray: a tray that goes away (the desktop restarts) gives the
    // window back, so the client is never out of reach.
    void _watchTray();

    Clock &_clock;
    std::unique_ptr<QNetworkAccessManager> _network;
    std::unique_ptr<MarzbanService> _subscriptions;
    std::unique_ptr<DevLogService> _devLog;
    std::unique_ptr<ExitProbe> _exitProbe;
    std::unique_ptr<SystemEvents> _systemEvents;
    // The chosen engine and location, what got through on each network, and whether to
    // connect at start.
    QSettings _preferences;
    std::unique_ptr<Haptics> _haptics;
    std::unique_ptr<LinkOpener> _linkOpener;
    std::unique_ptr<Clipboard> _clipboard;
    std::unique_ptr<VpnController> _ctrl; // a tunnel that is up stays up when it goes
    std::unique_ptr<MainScreenModel> _mainModel;
    std::unique_ptr<AccountSession> _session;
    std::unique_ptr<StartConnection> _startConnection;
    PageStack *_pages;
    BannerHost *_banners;
    std::unique_ptr<AppContext> _context;
    std::unique_ptr<DeepLinkService> _deepLinks;
    QPointer<LinkReceiver> _links;
    std::unique_ptr<TrayIcon> _tray;
    std::unique_ptr<TrayNotifier> _notifier;
    std::unique_ptr<QuitRequest> _quitRequest;
    bool _firstFrameOut = false;
    bool _linkHandlerStarted = false;
    bool _quitting = false;
    bool _watchingTray = false;
    TaskScope _tasks;
};
