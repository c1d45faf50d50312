#pragma once

#include "models/sub_result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class AccessKeyStore;
class Clock;
class LinkReceiver;
class VpnController;

// What the sign-in link handler works with. The window's parts come in as
// functions from the root, so the handler never knows a screen or a widget.
struct DeepLinkServices {
    VpnController *controller = nullptr;
    AccessKeyStore *keyStore = nullptr;
    Clock *clock = nullptr;
    LinkReceiver *receiver = nullptr; // none: no link ever arrives
    std::function<QCoro::Task<SubResult>(QString key)> fetchLinks;
    // Replaces every page by a new main page; false when there is no page stack yet.
    std::function<bool()> showMainPage;
    // Shows a red banner at the bottom of the window; empty when there is no place for one.
    std::function<void(const QString &text)> showBanner;
};

// Sign-in links (duvozedad://auth?token=KEY): the key is checked with the
// subscription server, stored, handed to the controller, the main page opens
// and a connect follows 560 ms later. The start link is handled completely
// before later links are listened to.
class DeepLinkService : public QObject {
    Q_OBJECT
public:
    explicit DeepLinkService(DeepLinkServices services, QObject *parent = nullptr);

    QCoro::Task<> init();
    void dispose();

    // The "token" value of a duvozedad://auth link as received (form-decoded, not
    // trimmed), or none when the link is of another kind or carries no usable key.
    static std::optional<QString> keyOfSignInLink(const QString &link);

private:
    QCoro::Task<> _handle(QString link);
    void _showBanner(const QString &text);

    QPointer<VpnController> _controller;
    AccessKeyStore *_keyStore;
    Clock *_clock;
    QPointer<LinkReceiver> _receiver;
    std::function<QCoro::Task<SubResult>(QString)> _fetchLinks;
    std::function<bool()> _showMainPage;
    std::function<void(const QString &)> _showBannerInWindow;
    QMetaObject::Connection _linkSubscription;
    int _generation = 0; // raised by dispose: links still under way stop at their next step
};
