// Renders the access-key screen, the main screen and the server list in each of
// their states, at the default and the minimum window size, into PNG files.
//   lumiva_screenshots <output directory>
#include "screen_harness.h"

#include "controllers/vpn_controller.h"
#include "screens/auth_screen.h"
#include "screens/main_screen.h"
#include "screens/server_selection_screen.h"
#include "widgets/modal_layer.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <cstdio>

using namespace std::chrono_literals;

struct VpnControllerTestAccess {
    static void set(VpnController &c, std::optional<QString> lastError, bool subExpired)
    {
        c._lastError = std::move(lastError);
        c._subExpired = subExpired;
        c._notifyListeners();
    }
    static void setCatalogue(VpnController &c, QList<ServerNode> servers, int selected)
    {
        c._servers = std::move(servers);
        c._selectedServer = c._servers.at(selected);
        c._notifyListeners();
    }
};

struct AuthScreenTestAccess {
    static void set(AuthScreen &s, bool loading, bool error, bool expired, std::optional<QString> detail)
    {
        s._loading = loading;
        s._error = error;
        s._expired = expired;
        s._errorDetail = std::move(detail);
        s._refresh();
    }
};

struct MainScreenTestAccess {
    static void openSelector(MainScreen &s) { s._openServerSelector(); }
    static void showLog(MainScreen &s) { s._showLog(); }
};

namespace {

QString outputDir;
int written = 0;

void save(ScreenHarness &h, const QString &name)
{
    h.clock().advance(1ms);
    const QString path = outputDir + QLatin1Char('/') + QString::number(h.window.width()) + QLatin1Char('x') +
                         QString::number(h.window.height()) + QLatin1Char('/') + name +
                         QStringLiteral(".png");
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!h.window.grab().save(path))
        qFatal("could not write %s", qPrintable(path));
    ++written;
}

ServerNode entry(int index, QString name, QString tier, int ms, ServerHealth health,
                 std::optional<QString> flag)
{
    return ServerNode(QStringLiteral("sub-%1").arg(index), QString::number(index), std::move(name), QString(),
                      std::move(tier), ms, health, QStringLiteral("vless://x"), std::nullopt,
                      std::move(flag));
}

QList<ServerNode> catalogue()
{
    return {
        entry(0, QStringLiteral("Amsterdam"), QStringLiteral("ОСНОВНОЙ"), 38, ServerHealth::live,
              QStringLiteral("🇳🇱")),
        entry(1, QStringLiteral("Zürich"), QStringLiteral("ПРИВАТНЫЙ"), 54, ServerHealth::live,
              QStringLiteral("🇨🇭")),
        entry(2, QStringLiteral("Frankfurt am Main — Premium Backbone"), QStringLiteral("ПРО"), 61,
              ServerHealth::stable, QStringLiteral("🇩🇪")),
        entry(3, QStringLiteral("Stockholm"), QStringLiteral("ХОЛОДНЫЙ"), 87, ServerHealth::stable,
              QStringLiteral("🇸🇪")),
        entry(4, QStringLiteral("New York"), QStringLiteral("МАКС"), 142, ServerHealth::busy,
              QStringLiteral("🇺🇸")),
        entry(5, QStringLiteral("Helsinki"), QStringLiteral("ЭКСПЕРИМЕНТ"), 73, ServerHealth::live,
              QStringLiteral("🇫🇮")),
        entry(6, QStringLiteral("Unknown place"), QStringLiteral("ОСНОВНОЙ"), 999, ServerHealth::busy,
              std::nullopt),
        entry(7, QStringLiteral("Warszawa"), QStringLiteral("ОСНОВНОЙ"), 44, ServerHealth::live,
              QStringLiteral("🇵🇱")),
    };
}

void authScreens(QSize size)
{
    struct State {
        const char *name;
        bool loading, error, expired;
        std::optional<QString> detail;
        QString typed;
    };
    const QList<State> states{
        {"auth-idle", false, false, false, {}, {}},
        {"auth-typed", false, false, false, {}, QStringLiteral("vpn-7f3a9c21d4e8")},
        {"auth-checking", true, false, false, {}, QStringLiteral("vpn-7f3a9c21d4e8")},
        {"auth-empty-key", false, true, false, {}, {}},
        {"auth-invalid", false, true, false, QStringLiteral("127.0.0.1:443 → HTTP 404"),
         QStringLiteral("wrong")},
        {"auth-invalid-no-message", false, true, false, {}, QStringLiteral("wrong")},
        {"auth-expired", false, true, true, {}, QStringLiteral("old-key")},
        {"auth-failure", false, true, false,
         QStringLiteral("stage=prefs AccessKeyStoreError: the access key could not be protected or written @ "
                        "AccessKeyStore::storeAccessKey"),
         QStringLiteral("vpn-7f3a9c21d4e8")},
    };
    for (const State &state : states) {
        ScreenHarness h(size);
        auto *screen = new AuthScreen(*h.context);
        h.pages->replaceAll(screen);
        h.show();
        screen->findChild<QLineEdit *>()->setText(state.typed);
        AuthScreenTestAccess::set(*screen, state.loading, state.error, state.expired, state.detail);
        h.clock().advance(400ms);
        save(h, QLatin1String(state.name));
    }
}

void mainScreens(QSize size)
{
    struct State {
        const char *name;
        QStringList events;
        EngineType engine;
    };
    const QList<State> states{
        {"main-disconnected-speed", {}, EngineType::speedAwg},
        {"main-disconnected-bunker", {}, EngineType::bunkerVless},
        {"main-connecting-speed", {QStringLiteral("connecting")}, EngineType::speedAwg},
        {"main-connecting-bunker", {QStringLiteral("connecting")}, EngineType::bunkerVless},
        {"main-connected-speed",
         {QStringLiteral("connecting"), QStringLiteral("connected")},
         EngineType::speedAwg},
        {"main-connected-bunker",
         {QStringLiteral("connecting"), QStringLiteral("connected")},
         EngineType::bunkerVless},
        {"main-disconnecting-speed",
         {QStringLiteral("connecting"), QStringLiteral("connected"), QStringLiteral("disconnecting")},
         EngineType::speedAwg},
        {"main-disconnecting-bunker",
         {QStringLiteral("connecting"), QStringLiteral("connected"), QStringLiteral("disconnecting")},
         EngineType::bunkerVless},
    };
    for (const State &state : states) {
        ScreenHarness h(size);
        h.controller().setEngine(state.engine);
        h.pages->replaceAll(new MainScreen(*h.context));
        h.show();
        for (const QString &event : state.events)
            h.core.send(event);
        h.clock().advance(1500ms);
        save(h, QLatin1String(state.name));
    }

    {
        ScreenHarness h(size);
        h.pages->replaceAll(new MainScreen(*h.context));
        h.show();
        h.core.send(QStringLiteral("connecting"));
        h.core.send(QStringLiteral("error:sing-box exited early (code 1): FATAL[0000] start service: "
                                   "initialize inbound/tun[tun-in]: configure tun interface: access denied"));
        h.clock().advance(1000ms);
        save(h, QStringLiteral("main-error-panel"));
    }
    {
        ScreenHarness h(size);
        h.pages->replaceAll(new MainScreen(*h.context));
        h.show();
        h.core.send(QStringLiteral("error:connect timeout"));
        h.clock().advance(1000ms);
        save(h, QStringLiteral("main-error-panel-short"));
    }
    {
        ScreenHarness h(size);
        h.pages->replaceAll(new MainScreen(*h.context));
        h.show();
        VpnControllerTestAccess::set(h.controller(), std::nullopt, true);
        h.clock().advance(1000ms);
        save(h, QStringLiteral("main-expired-banner"));
    }
    for (const bool empty : {false, true}) {
        ScreenHarness h(size);
        h.core.platform->logResult =
            empty ? QString()
                  : QStringLiteral("+0000 2025-01-01 12:00:00 INFO router: updated default interface eth0\n"
                                   "+0000 2025-01-01 12:00:00 INFO inbound/tun[tun-in]: started at tun0\n"
                                   "+0000 2025-01-01 12:00:01 INFO outbound/vless[proxy]: outbound "
                                   "connection to 203.0.113.7:443\n"
                                   "[ERR] +0000 2025-01-01 12:00:02 WARN dns: exchange failed for "
                                   "example.org. A: timeout\n"
                                   "+0000 2025-01-01 12:00:03 INFO sing-box started (0.42s)");
        auto *screen = new MainScreen(*h.context);
        h.pages->replaceAll(screen);
        h.show();
        MainScreenTestAccess::showLog(*screen);
        VirtualClock::settle();
        h.clock().advance(400ms);
        save(h, empty ? QStringLiteral("main-log-empty") : QStringLiteral("main-log"));
    }
}

void selectionScreens(QSize size)
{
    for (const bool placeholder : {true, false}) {
        ScreenHarness h(size);
        if (!placeholder)
            VpnControllerTestAccess::setCatalogue(h.controller(), catalogue(), 1);
        auto *screen = new MainScreen(*h.context);
        h.pages->replaceAll(screen);
        h.show();
        MainScreenTestAccess::openSelector(*screen);
        h.clock().advance(190ms);
        save(h, placeholder ? QStringLiteral("servers-entering") : QStringLiteral("servers-list-entering"));
        h.clock().advance(1200ms);
        save(h, placeholder ? QStringLiteral("servers-placeholder") : QStringLiteral("servers-list"));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    outputDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    for (const QSize size : {QSize(420, 780), QSize(360, 640)}) {
        authScreens(size);
        mainScreens(size);
        selectionScreens(size);
    }
    std::printf("%d screenshots in %s\n", written, qPrintable(QDir(outputDir).absolutePath()));
    return 0;
}
