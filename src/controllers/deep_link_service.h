#pragma once

#include "support/task_scope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class AccountSession;
class LinkReceiver;

// What the sign-in link handler works with. The window's banner comes in as a
// function from the root, so the handler never knows a screen or a widget.
struct DeepLinkServices {
    AccountSession *session = nullptr; // required; outlives the handler
    LinkReceiver *receiver = nullptr;  // none: no link ever arrives
    // Shows a red banner at the bottom of the window; empty when there is no place for one.
    std::function<void(const QString &text)> showBanner;
};

// Sign-in links (duvozedad://auth?token=KEY): the key goes to the session, which
// checks, stores and connects; a key it does not take is explained in a banner.
// The start link is handled completely before later links are listened to; the
// handler stops listening when it ends.
class DeepLinkService : public QObject {
    Q_OBJECT
public:
    explicit DeepLinkService(DeepLinkServices services, QObject *parent = nullptr);
    ~DeepLinkService() override;

    QCoro::Task<> init();

    // The "token" value of a duvozedad://auth link as received (form-decoded, not
    // trimmed), or none when the link is of another kind or carries no usable key.
    static std::optional<QString> keyOfSignInLink(const QString &link);

private:
    QCoro::Task<> _handle(QString link);
    void _showBanner(const QString &text);

    AccountSession &_session;
    QPointer<LinkReceiver> _receiver;
    std::function<void(const QString &)> _showBannerInWindow;
    QMetaObject::Connection _linkSubscription;
    TaskScope _tasks;
};
