/*
 * Builds the application's root widget and wires the services, the VPN controller and the page
 * stack together. The constructor hands the controller its callbacks, bundles the shared objects
 * into one context, and opens the main screen when a saved key exists, else the sign-in screen.
 * The first paint schedules the deep link handler, and the destructor takes things down in a fixed
 * order.
 */
#include "duvoze_dad_app.h"

#include "access_key_store.h"
#include "controllers/vpn_controller.h"
#include "platform/clipboard.h"
#include "platform/haptics.h"
#include "platform/link_opener.h"
#include "screens/auth_screen.h"
#include "screens/main_screen.h"
#include "services/deep_link_service.h"
#include "services/dev_log_service.h"
#include "services/marzban_service.h"
#include "widgets/page_stack.h"
#include "widgets/palette.h"

#include <QNetworkAccessManager>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

DuvozeDadApp::DuvozeDadApp(std::optional<QString> savedToken, Clock &clock,
                           AccessKeyStore &keyStore, ServiceSettings settings, QWidget *parent)
    : QWidget(parent),
      savedToken(std::move(savedToken)),
      _network(std::make_unique<QNetworkAccessManager>()),
      _subscriptions(std::make_unique<MarzbanService>(*_network, clock, settings)),
      _devLog(std::make_unique<DevLogService>(*_network, clock, settings.devLogUrl)),
      _haptics(std::make_unique<Haptics>()),
      _linkOpener(std::make_unique<LinkOpener>()),
      _clipboard(std::make_unique<Clipboard>())
{
    ControllerServices services;
    services.clock = &clock;
    services.haptics = _haptics.get();
    MarzbanService *subscriptions = _subscriptions.get();
    // Captures the raw pointer, not `this`, so the subscription service must outlive the
    // controller that keeps this callback.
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

    // `settings` is moved only here, after the member initialisers have read it.
    _context = std::make_unique<AppContext>(AppContext{*_ctrl, *_subscriptions, keyStore, clock,
                                                       *_haptics, *_linkOpener, *_pages,
                                                       *_clipboard, std::move(settings)});
    _deepLinks = std::make_unique<DeepLinkService>(*_context);

    // `this->` matters: the parameter of the same name was moved from in the initialiser list.
    if (this->savedToken)
        _ctrl->initWithToken(*this->savedToken);
    if (this->savedToken)
        _pages->replaceAll(new MainScreen(*_context));
    else
        _pages->replaceAll(new AuthScreen(*_context));
}

DuvozeDadApp::~DuvozeDadApp()
{
    _deepLinks->dispose();
    _ctrl->dispose(); // a tunnel that is up stays up
    // Deleted by hand because ~QWidget would delete this child only after the members, the
    // controller among them, were gone.
    delete _pages;    // screens go before the controller they watch
}

void DuvozeDadApp::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // WA_OpaquePaintEvent stops Qt from erasing the background, so the whole rectangle has to be
    // filled here.
    painter.fillRect(rect(), palette::page);
    if (!_firstFramePainted) {
        _firstFramePainted = true;
        // The sign-in link handler starts once the first frame is out.
        QTimer::singleShot(0, this, [this] { _deepLinks->init(); });
    }
}
