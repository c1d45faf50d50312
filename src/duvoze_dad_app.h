#pragma once

#include "app_context.h"

#include <QWidget>
#include <memory>
#include <optional>

class AccessKeyStore;
class Clipboard;
class Clock;
class DeepLinkService;
class DevLogService;
class Haptics;
class LinkOpener;
class MarzbanService;
class PageStack;
class QNetworkAccessManager;
class VpnController;

// The root of the window. Owns the one controller for the whole run and the
// services around it, shows the first page and starts the sign-in link handler
// after the first frame.
class DuvozeDadApp : public QWidget {
    Q_OBJECT
public:
    DuvozeDadApp(std::optional<QString> savedToken, Clock &clock, AccessKeyStore &keyStore,
                 ServiceSettings settings, QWidget *parent = nullptr);
    ~DuvozeDadApp() override;

    AppContext &context() { return *_context; }
    PageStack &navigator() { return *_pages; }
    DeepLinkService &deepLinks() { return *_deepLinks; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const std::optional<QString> savedToken;
    std::unique_ptr<QNetworkAccessManager> _network;
    std::unique_ptr<MarzbanService> _subscriptions;
    std::unique_ptr<DevLogService> _devLog;
    std::unique_ptr<Haptics> _haptics;
    std::unique_ptr<LinkOpener> _linkOpener;
    std::unique_ptr<Clipboard> _clipboard;
    std::unique_ptr<VpnController> _ctrl;
    PageStack *_pages;
    std::unique_ptr<AppContext> _context;
    std::unique_ptr<DeepLinkService> _deepLinks;
    bool _firstFramePainted = false;
};
