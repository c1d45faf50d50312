#pragma once

#include "controller_harness.h"
#include "local_http_server.h"

#include "controllers/account_session.h"
#include "platform/clipboard.h"
#include "platform/data_protection.h"
#include "platform/link_opener.h"
#include "screens/app_context.h"
#include "services/access_key_store.h"
#include "services/marzban_service.h"
#include "widgets/icons.h"
#include "widgets/page_stack.h"

#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <memory>

class GlassIconButton;

// Reversible stand-in for the per-user protection; `failing` makes every protect fail.
class TestProtection : public DataProtection {
public:
    bool failing = false;
    std::optional<QByteArray> protect(const QByteArray &plain) override;
    std::optional<QByteArray> unprotect(const QByteArray &sealed) override;
};

class RecordingLinkOpener : public LinkOpener {
public:
    QList<QUrl> opened;
    bool open(const QUrl &url) override;
};

class RecordingClipboard : public Clipboard {
public:
    QStringList copied;
    void setText(const QString &text) override { copied << text; }
};

// A whole window for the screens: the controller on a virtual clock with the
// scripted runner, a real subscription client asking a local HTTP server (the
// fallback address refuses connections), the session with its key store in a
// temporary directory and the pages following it as the root's do, and recorded
// haptics, links and clipboard.
struct ScreenHarness {
    // `beforeSession`: what an earlier run left (a stored key) and what the controller's
    // fetches answer, set before the session starts and resumes with a stored key.
    explicit ScreenHarness(QSize windowSize = {420, 780},
                           const std::function<void(ScreenHarness &)> &beforeSession = {});
    ~ScreenHarness();

    ControllerHarness core;
    LocalHttpServer server{LocalHttpServer::Transport::plain, &core.clock};
    QNetworkAccessManager network;
    std::unique_ptr<MarzbanService> subscriptions;
    QTemporaryDir directory;
    std::unique_ptr<QSettings> preferences;
    TestProtection *protection = nullptr;
    AccessKeyStore *keyStore = nullptr; // the session's
    std::unique_ptr<AccountSession> session;
    RecordingLinkOpener linkOpener;
    RecordingClipboard clipboard;
    QWidget window;
    PageStack *pages = nullptr;
    std::unique_ptr<AppContext> context;

    VirtualClock &clock() { return core.clock; }
    VpnController &controller() { return core.ctrl(); }
    ServiceSettings settings() const;
    // Shows the window and waits until it is exposed.
    void show();
    // Lets every page transition and layer motion finish, and old pages go.
    void settle(std::chrono::milliseconds time = std::chrono::milliseconds(1000));

    template <typename Page>
    Page *page() const
    {
        return qobject_cast<Page *>(pages->currentWidget());
    }

    // A new `Page` in a shown, active window, as a user at the keyboard has it.
    template <typename Page>
    Page *openActive()
    {
        auto *opened = new Page(*context);
        pages->replaceAll(opened);
        _activate();
        return opened;
    }

private:
    void _activate();
};

// A left-button click in the middle of `widget` (or at `position`), as the user gives it.
void tap(QWidget *widget, std::optional<QPoint> position = std::nullopt);

// The glass icon button inside `within` that shows `icon`; none when there is none.
GlassIconButton *iconButton(const QWidget &within, Icon icon);
