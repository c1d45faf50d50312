#include "app/duvoze_dad_app.h"

#include "controllers/deep_link_service.h"
#include "controllers/vpn_controller.h"
#include "platform/clipboard.h"
#include "platform/haptics.h"
#include "platform/link_opener.h"
#include "platform/link_receiver.h"
#include "screens/accessibility_factories.h"
#include "screens/auth_screen.h"
#include "screens/main_screen.h"
#include "services/access_key_store.h"
#include "services/dev_log_service.h"
#include "services/marzban_service.h"
#include "widgets/banner_host.h"
#include "widgets/page_stack.h"
#include "widgets/palette.h"

#include <QNetworkAccessManager>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

DuvozeDadApp::DuvozeDadApp(std::optional<QString> savedToken, Clock &clock, AccessKeyStore &keyStore,
                           ServiceSettings settings, LinkReceiver *links, QWidget *parent)
    : QWidget(parent),
      _savedToken(std::move(savedToken)),
      _network(std::make_unique<QNetworkAccessManager>()),
      _subscriptions(std::make_unique<MarzbanService>(*_network, clock, settings)),
      _devLog(std::make_unique<DevLogService>(*_network, clock, settings.devLogUrl)),
      _haptics(std::make_unique<Haptics>()),
      _linkOpener(std::make_unique<LinkOpener>()),
      _clipboard(std::make_unique<Clipboard>())
{
    installAccessibilityFactories();
    ControllerServices services;
    services.clock = &clock;
    services.haptics = _haptics.get();
    MarzbanService *subscriptions = _subscriptions.get();
    services.fetchLinks = [subscriptions](QString key) { return subscriptions->fetchLinks(key); };
    DevLogService *devLog = _devLog.get();
    services.sendReport = [devLog](ReportFields fields) { devLog->send(std::move(fields)); };
    _ctrl = std::make_unique<VpnController>(std::move(services));

    setWindowTitle(QStringLiteral("Lumiva VPN"));
    setMinimumSize(360, 640);
    resize(420, 780);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);

    _pages = new PageStack(clock, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_pages);
    _banners = new BannerHost(this);

    _context =
        std::make_unique<AppContext>(AppContext{*_ctrl, *_subscriptions, keyStore, clock, *_haptics,
                                                *_linkOpener, *_pages, *_clipboard, std::move(settings)});
    DeepLinkServices linkServices;
    linkServices.controller = _ctrl.get();
    linkServices.keyStore = &keyStore;
    linkServices.clock = &clock;
    linkServices.receiver = links;
    linkServices.fetchLinks = [subscriptions](QString key) { return subscriptions->fetchLinks(key); };
    linkServices.showMainPage = [this] {
        _pages->replaceAll(new MainScreen(*_context));
        return true;
    };
    linkServices.showBanner = [this](const QString &text) { _banners->showBanner(text); };
    _deepLinks = std::make_unique<DeepLinkService>(std::move(linkServices));
    if (links)
        QObject::connect(links, &LinkReceiver::activationRequested, this, &DuvozeDadApp::bringToFront);

    if (this->_savedToken)
        _ctrl->initWithToken(*this->_savedToken);
    if (this->_savedToken)
        _pages->replaceAll(new MainScreen(*_context));
    else
        _pages->replaceAll(new AuthScreen(*_context));
}

DuvozeDadApp::~DuvozeDadApp()
{
    _deepLinks->dispose();
    _ctrl->dispose(); // a tunnel that is up stays up
    delete _pages;    // screens go before the controller they watch
}

void DuvozeDadApp::bringToFront()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void DuvozeDadApp::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), palette::page); }

void DuvozeDadApp::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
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
        QTimer::singleShot(0, this, [this] { _deepLinks->init(); });
    }
    return QWidget::eventFilter(watched, event);
}
