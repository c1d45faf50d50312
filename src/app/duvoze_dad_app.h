#pragma once

#include "screens/app_context.h"

#include <QWidget>
#include <memory>
#include <optional>

class AccessKeyStore;
class BannerHost;
class Clipboard;
class Clock;
class DeepLinkService;
class DevLogService;
class Haptics;
class LinkOpener;
class LinkReceiver;
class MarzbanService;
class PageStack;
class QNetworkAccessManager;
class VpnController;

// The root of the window. Owns the one controller for the whole run and the
// services around it, shows the first page and starts the sign-in link handler
// after the first frame. Sign-in links come from `links` (none: no links).
class DuvozeDadApp : public QWidget {
    Q_OBJECT
public:
    DuvozeDadApp(std::optional<QString> savedToken, Clock &clock, AccessKeyStore &keyStore,
                 ServiceSettings settings, LinkReceiver *links = nullptr, QWidget *parent = nullptr);
    ~DuvozeDadApp() override;

    AppContext &context() { return *_context; }
    PageStack &navigator() { return *_pages; }
    DeepLinkService &deepLinks() { return *_deepLinks; }
    BannerHost &banners() { return *_banners; }
    void bringToFront();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const std::optional<QString> _savedToken;
    std::unique_ptr<QNetworkAccessManager> _network;
    std::unique_ptr<MarzbanService> _subscriptions;
    std::unique_ptr<DevLogService> _devLog;
    std::unique_ptr<Haptics> _haptics;
    std::unique_ptr<LinkOpener> _linkOpener;
    std::unique_ptr<Clipboard> _clipboard;
    std::unique_ptr<VpnController> _ctrl;
    PageStack *_pages;
    BannerHost *_banners;
    std::unique_ptr<AppContext> _context;
    std::unique_ptr<DeepLinkService> _deepLinks;
    bool _firstFrameOut = false;
};
