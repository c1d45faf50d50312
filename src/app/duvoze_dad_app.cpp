#include "app/duvoze_dad_app.h"

#include "app/session_pages.h"
#include "app/start_connection.h"
#include "app/tray_icon.h"
#include "app/tray_notifier.h"
#include "app/window_placement.h"
#include "controllers/account_session.h"
#include "controllers/deep_link_service.h"
#include "controllers/vpn_controller.h"
#include "platform/clipboard.h"
#include "platform/haptics.h"
#include "platform/link_opener.h"
#include "platform/link_receiver.h"
#include "platform/network_identity.h"
#include "platform/quit_request.h"
#include "screens/accessibility_factories.h"
#include "screens/main_screen_model.h"
#include "services/access_key_store.h"
#include "services/dev_log_service.h"
#include "services/exit_probe.h"
#include "services/marzban_service.h"
#include "services/system_events.h"
#include "support/bounded_wait.h"
#include "widgets/banner_host.h"
#include "widgets/page_stack.h"
#include "widgets/palette.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

using namespace std::chrono_literals;

DuvozeDadApp::DuvozeDadApp(Clock &clock, std::unique_ptr<AccessKeyStore> keyStore, ServiceSettings settings,
                           LinkReceiver *links, QWidget *parent)
    : QWidget(parent),
      _clock(clock),
      _network(std::make_unique<QNetworkAccessManager>()),
      _subscriptions(std::make_unique<MarzbanService>(*_network, clock, settings)),
      _devLog(std::make_unique<DevLogService>(*_network, clock, settings.devLogUrl)),
      _exitProbe(std::make_unique<ExitProbe>(clock)),
      _haptics(std::make_unique<Haptics>()),
      _linkOpener(std::make_unique<LinkOpener>()),
      _clipboard(std::make_unique<Clipboard>()),
      _links(links)
{
    installAccessibilityFactories();
    ControllerServices services;
    services.clock = &clock;
    MarzbanService *subscriptions = _subscriptions.get();
    services.fetchLinks = [subscriptions](QString key) { return subscriptions->fetchLinks(key); };
    DevLogService *devLog = _devLog.get();
    services.sendReport = [devLog](ReportFields fields) { devLog->send(std::move(fields)); };
    ExitProbe *exitProbe = _exitProbe.get();
    services.probeExit = [exitProbe] { return exitProbe->check(); };
    services.preferences = &_preferences;
    services.networkIdentity = [] { return network_identity::current(); };
    services.reachable = settings.reachable();
    _ctrl = std::make_unique<VpnController>(std::move(services));
    _session =
        std::make_unique<AccountSession>(*_ctrl, std::move(keyStore), clock, [subscriptions](QString key) {
            return subscriptions->fetchLinks(key);
        });
    _mainModel = std::make_unique<MainScreenModel>(*_ctrl, *_haptics);
    // A wake or another network: the tunnel's exit is asked at once, or a waiting reconnect
    // goes now.
    _systemEvents = std::make_unique<SystemEvents>(clock);
    QObject::connect(_systemEvents.get(), &SystemEvents::resumed, _ctrl.get(),
                     &VpnController::noteNetworkChange);
    QObject::connect(_systemEvents.get(), &SystemEvents::networkChanged, _ctrl.get(),
                     &VpnController::noteNetworkChange);
    _startConnection = std::make_unique<StartConnection>(*_mainModel, _preferences);

    setWindowTitle(QStringLiteral("Lumiva VPN"));
    _placeWindow();
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);

    _pages = new PageStack(clock, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_pages);
    _banners = new BannerHost(this);

    _context =
        std::make_unique<AppContext>(AppContext{*_ctrl, *_mainModel, *_session, clock, *_haptics,
                                                *_linkOpener, *_pages, *_clipboard, std::move(settings)});
    DeepLinkServices linkServices;
    linkServices.session = _session.get();
    linkServices.receiver = links;
    linkServices.showBanner = [this](const QString &text) { _banners->showBanner(text); };
    _deepLinks = std::make_unique<DeepLinkService>(std::move(linkServices));
    if (links)
        QObject::connect(links, &LinkReceiver::activationRequested, this, &DuvozeDadApp::bringToFront);

    session_pages::show(*_context);
    session_pages::follow(*_context);

    // The window closes to the tray, or the client ends on purpose (closeEvent): a menu or
    // a message closing while the window is hidden must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    _tray = std::make_unique<TrayIcon>(*_mainModel, *_session, _preferences);
    _notifier = std::make_unique<TrayNotifier>(
        *_mainModel, [this] { return isVisible() && !isMinimized() && isActiveWindow(); },
        [tray = _tray.get()](const QString &title, const QString &text, std::function<void()> onClick) {
            tray->tell(title, text, std::move(onClick));
        });
    QObject::connect(_tray.get(), &TrayIcon::windowToggleRequested, this, &DuvozeDadApp::_toggleWindow);
    QObject::connect(_tray.get(), &TrayIcon::quitRequested, this, [this] { TaskScope::launch(_quit()); });
    _tray->show();
    // The installer's and the uninstaller's request: the same quit, so the tunnel goes down
    // before the files under it are replaced.
    _quitRequest = std::make_unique<QuitRequest>();
    QObject::connect(_quitRequest.get(), &QuitRequest::requested, this,
                     [this] { TaskScope::launch(_quit()); });
}

DuvozeDadApp::~DuvozeDadApp()
{
    if (isVisible()) // a hidden window kept its place when it was hidden
        _keepPlace();
    _notifier.reset();
    _tray.reset();
    _deepLinks.reset(); // no link is taken in while the rest goes
    delete _pages;      // screens go before the model, the session and the controller they watch
}

void DuvozeDadApp::start(bool hidden)
{
    if (hidden && TrayIcon::isAvailable()) {
        // Nothing is painted, so the link handler starts without waiting for a frame.
        QTimer::singleShot(0, this, [this] { _startLinkHandler(); });
        _watchTray();
        return;
    }
    show();
}

QCoro::Task<> DuvozeDadApp::_quit()
{
    if (_quitting)
        co_return;
    _quitting = true;
    if (_links)
        _links->refuseLaterStarts();
    const TaskScope::Liveness alive = _tasks.alive();
    try {
        hide();
        co_await boundedWait(_clock, _ctrl->stopBeforeExit(), 3s);
    } catch (...) {
        // Whatever the stop did, the client ends; the runner kills what is left.
    }
    if (alive)
        _leave();
}

void DuvozeDadApp::_leave()
{
    // Not quit(): Qt lets any window still shown (a tooltip under the pointer) veto it.
    QCoreApplication::exit(0);
}

void DuvozeDadApp::_toggleWindow()
{
    if (isVisible() && !isMinimized())
        hide();
    else
        bringToFront();
}

void DuvozeDadApp::bringToFront()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void DuvozeDadApp::closeEvent(QCloseEvent *event)
{
    if (_quitting || !TrayIcon::isAvailable()) {
        // No tray to live in: the client ends, the tunnel stays up for the next start.
        event->accept();
        _leave();
        return;
    }
    event->ignore();
    hide();
    QSettings preferences;
    if (!preferences.value(QStringLiteral("tray/hintShown")).toBool()) {
        preferences.setValue(QStringLiteral("tray/hintShown"), true);
        const auto [title, text] = TrayIcon::closedToTrayMessage(_ctrl->status());
        _tray->tell(title, text);
    }
}

void DuvozeDadApp::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _keepPlace();
    _tray->setWindowShown(false);
    _watchTray();
}

void DuvozeDadApp::_watchTray()
{
    if (_watchingTray)
        return;
    _watchingTray = true;
    _clock.singleShot(5s, this, [this] {
        _watchingTray = false;
        if (isVisible() || _quitting)
            return;
        if (!TrayIcon::isAvailable()) {
            bringToFront();
            return;
        }
        _watchTray();
    });
}

void DuvozeDadApp::_placeWindow()
{
    using namespace window_placement;
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(), designed + frameAllowance);
    const Placement placement = firstPlacement(available);
    setMinimumSize(placement.minimum);

    // Back where it was, only onto a screen that still exists and shows the title bar.
    const QByteArray kept = QSettings().value(QStringLiteral("window/geometry")).toByteArray();
    if (!kept.isEmpty() && restoreGeometry(kept)) {
        QList<QRect> areas;
        for (const QScreen *each : QGuiApplication::screens())
            areas << each->availableGeometry();
        if (showsTitleBar(frameGeometry(), areas))
            return;
    }
    resize(placement.size);
    move(available.center() - QPoint(placement.size.width() / 2, placement.size.height() / 2));
}

void DuvozeDadApp::_keepPlace()
{
    if (testAttribute(Qt::WA_WState_Created))
        QSettings().setValue(QStringLiteral("window/geometry"), saveGeometry());
}

void DuvozeDadApp::_startLinkHandler()
{
    if (_linkHandlerStarted)
        return;
    _linkHandlerStarted = true;
    TaskScope::launch(_deepLinks->init());
}

void DuvozeDadApp::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), palette::page); }

void DuvozeDadApp::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _tray->setWindowShown(true);
    // The pages cover the whole window with opaque backdrops, so the root itself
    // may never paint: the window's first exposure is when its first frame goes out.
    if (!_firstFrameOut && windowHandle())
        windowHandle()->installEventFilter(this);
}

bool DuvozeDadApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && !_firstFrameOut &&
        windowHandle()->isExposed()) {
        _firstFrameOut = true;
        windowHandle()->removeEventFilter(this);
        // The frame is painted while the exposure is handled; the handler starts after it.
        QTimer::singleShot(0, this, [this] { _startLinkHandler(); });
    }
    return QWidget::eventFilter(watched, event);
}
