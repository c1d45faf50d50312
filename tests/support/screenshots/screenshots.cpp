// Renders the access-key screen, the main screen and the server list in each of
// their states, at the default and the minimum window size, and the tray's picture
// in each state, into PNG files.
//   lumiva_screenshots <output directory>
#include "screen_harness.h"

#include "app/tray_icon.h"
#include "app/tray_picture.h"
#include "controllers/vpn_controller.h"
#include "screens/auth_screen.h"
#include "screens/error_panel.h"
#include "screens/glass_icon_button.h"
#include "screens/glass_text_button.h"
#include "screens/main_screen.h"
#include "screens/server_pill.h"
#include "screens/server_selection_screen.h"
#include "screens/sign_in_button.h"
#include "widgets/modal_layer.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <cstdio>

using namespace std::chrono_literals;

// The one state no operation reaches: an "invalid" answer without a message (the
// subscription client always gives one), which the screen still shows its own way.
struct AuthScreenTestAccess {
    static void showInvalidWithoutMessage(AuthScreen &s)
    {
        s._error = true;
        s._errorDetail.reset();
        s._refresh();
    }
};

namespace {

QString outputDir;

GlassIconButton *logButton(MainScreen &screen)
{
    GlassIconButton *button = iconButton(screen, Icon::diagnostics);
    if (!button)
        qFatal("the main screen has no log button");
    return button;
}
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

// Eight locations as a subscription names them, each on a host of its own; the
// probe sweep measures them by host.
QList<ParsedLink> catalogue()
{
    const QList<std::pair<QString, QString>> places{
        {QStringLiteral("Amsterdam Speed"), QStringLiteral("10.0.0.1")},
        {QStringLiteral("Zürich Bunker"), QStringLiteral("10.0.0.2")},
        {QStringLiteral("Frankfurt am Main — Premium Backbone (Whitelist)"), QStringLiteral("10.0.0.3")},
        {QStringLiteral("Stockholm"), QStringLiteral("10.0.0.4")},
        {QStringLiteral("New York Max"), QStringLiteral("10.0.0.5")},
        {QStringLiteral("Helsinki"), QStringLiteral("10.0.0.6")},
        {QStringLiteral("Unknown place"), QStringLiteral("10.0.0.7")},
        {QStringLiteral("Warsaw"), QStringLiteral("10.0.0.8")},
    };
    QList<ParsedLink> links;
    for (const auto &[remark, host] : places)
        links.append({remark, QStringLiteral("vless://id@%1:443#x").arg(host)});
    return links;
}

std::optional<int> measuredLatency(const QString &host, int)
{
    static const QHash<QString, int> latencies{
        {QStringLiteral("10.0.0.1"), 38},  {QStringLiteral("10.0.0.2"), 54},
        {QStringLiteral("10.0.0.3"), 161}, {QStringLiteral("10.0.0.4"), 187},
        {QStringLiteral("10.0.0.5"), 412}, {QStringLiteral("10.0.0.6"), 73},
        {QStringLiteral("10.0.0.8"), 44},
    };
    if (const auto found = latencies.constFind(host); found != latencies.constEnd())
        return *found;
    return std::nullopt; // the unknown place never answers
}

// The catalogue above, measured by one probe sweep, `selected` chosen.
void useCatalogue(ScreenHarness &h, int selected)
{
    h.core.latency = &measuredLatency;
    h.controller().initWithToken(QStringLiteral("key"), catalogue().first().link, std::nullopt, std::nullopt,
                                 catalogue());
    h.clock().advance(2100ms); // the first sweep
    h.controller().selectServer(h.controller().servers().at(selected));
}

// Makes the window active and uses it from the keyboard, as a user without a mouse does.
void useKeyboard(ScreenHarness &h)
{
    h.window.activateWindow();
    if (!QTest::qWaitForWindowActive(&h.window))
        qFatal("the window never became active");
}

// A click where nothing reacts: the window is used with the pointer again, and
// the next screenshots show no focus mark; then the pointer leaves the windows,
// so that none of them shows a hover look.
void usePointer(ScreenHarness &h)
{
    QTest::mouseClick(h.pages->currentWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QTest::mouseMove(&h.window, QPoint(-4000, -4000));
}

void press(Qt::Key key, int times = 1, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    for (int i = 0; i < times; ++i) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        VirtualClock::settle();
    }
}

// Waits (really) for the local subscription server's answer to reach the screen.
void waitForAnswer(ScreenHarness &h, AuthScreen *screen)
{
    QLineEdit *editor = screen->findChild<QLineEdit *>();
    if (!QTest::qWaitFor([&] { return editor->hasFocus() || !h.page<AuthScreen>(); }, 5000))
        qFatal("the subscription server never answered");
}

void authScreens(QSize size)
{
    enum class Answer { none, pending, status, storeFails };
    struct State {
        const char *name;
        QString typed;
        Answer answer;
        int status;
    };
    const QList<State> states{
        {"auth-idle", {}, Answer::none, 0},
        {"auth-typed", QStringLiteral("vpn-7f3a9c21d4e8"), Answer::none, 0},
        {"auth-checking", QStringLiteral("vpn-7f3a9c21d4e8"), Answer::pending, 0},
        {"auth-empty-key", {}, Answer::status, 0},
        {"auth-invalid", QStringLiteral("wrong"), Answer::status, 404},
        {"auth-expired", QStringLiteral("old-key"), Answer::status, 403},
        {"auth-failure", QStringLiteral("vpn-7f3a9c21d4e8"), Answer::storeFails, 200},
    };
    for (const State &state : states) {
        ScreenHarness h(size);
        auto *screen = new AuthScreen(*h.context);
        h.pages->replaceAll(screen);
        h.show();
        screen->findChild<QLineEdit *>()->setText(state.typed);
        if (state.answer != Answer::none) {
            h.protection->failing = state.answer == Answer::storeFails;
            h.server.setResponse(state.answer == Answer::pending ? ScriptedResponse::neverAnswer()
                                 : state.status == 200
                                     ? ScriptedResponse::ok("vless://id@203.0.113.7:443#Amsterdam\n")
                                     : ScriptedResponse::withStatus(state.status));
            tap(screen->findChild<SignInButton *>());
            if (state.answer != Answer::pending && !state.typed.isEmpty())
                waitForAnswer(h, screen);
        }
        h.clock().advance(400ms);
        save(h, QLatin1String(state.name));
    }
    {
        ScreenHarness h(size);
        auto *screen = new AuthScreen(*h.context);
        h.pages->replaceAll(screen);
        h.show();
        screen->findChild<QLineEdit *>()->setText(QStringLiteral("wrong"));
        AuthScreenTestAccess::showInvalidWithoutMessage(*screen);
        h.clock().advance(400ms);
        save(h, QStringLiteral("auth-invalid-no-message"));
    }

    {
        // A tunnel that runs under the page: said, with its stop.
        ScreenHarness h(size);
        useCatalogue(h, 1);
        h.controller().invalidateToken();
        h.controller().connect();
        h.clock().advance(1s);
        h.core.send(QStringLiteral("connecting"));
        h.core.send(QStringLiteral("connected"));
        h.pages->replaceAll(new AuthScreen(*h.context));
        h.show();
        h.clock().advance(400ms);
        save(h, QStringLiteral("auth-over-tunnel"));
    }
    {
        // A stored key the service refused at the start.
        ScreenHarness h(size, [](ScreenHarness &at) {
            at.keyStore->storeAccessKey(QStringLiteral("K0"));
            at.core.subscription =
                SubResult::failure(SubStatus::invalid, QStringLiteral("vpn.example:443 → HTTP 404"));
        });
        h.pages->replaceAll(new AuthScreen(*h.context));
        h.show();
        h.clock().advance(400ms);
        save(h, QStringLiteral("auth-key-refused"));
    }

    // The focus mark on each control, Tab by Tab.
    ScreenHarness h(size);
    h.pages->replaceAll(new AuthScreen(*h.context));
    h.show();
    useKeyboard(h);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("vpn-7f3a9c21d4e8"));
    h.clock().advance(400ms);
    save(h, QStringLiteral("auth-focus-field"));
    for (const char *name : {"auth-focus-button", "auth-focus-link"}) {
        press(Qt::Key_Tab);
        h.clock().advance(100ms);
        save(h, QLatin1String(name));
    }
    usePointer(h);
}

// The tunnel that is up as it goes: its time and traffic (the loopback device's, read
// as the tunnel's), no traffic, a location gone from the subscription, SPEED through the
// subscription's shared node with its notice.
void tunnelScreens(QSize size)
{
    enum class Case { figures, noTraffic, unlisted, sharedNode };
    struct State {
        const char *name;
        EngineType engine;
        Case shown;
    };
    const QList<State> states{
        {"main-connected-figures", EngineType::bunkerVless, Case::figures},
        {"main-no-traffic-speed", EngineType::speedAwg, Case::noTraffic},
        {"main-no-traffic-bunker", EngineType::bunkerVless, Case::noTraffic},
        {"main-unlisted-location", EngineType::bunkerVless, Case::unlisted},
        {"main-shared-node-notice", EngineType::speedAwg, Case::sharedNode},
    };
    for (const State &state : states) {
        ScreenHarness h(size);
        // Stockholm has no AWG link of its own: SPEED goes out through the subscription's.
        h.controller().initWithToken(QStringLiteral("key"), sample_links::vless, sample_links::awg(),
                                     std::nullopt, sample_links::threeLinks());
        h.controller().setEngine(state.engine);
        h.controller().selectServer(h.controller().servers().at(1));
        // Up for 12 minutes by its start line, as a tunnel taken over would be.
        h.core.runner->tunnel =
            TunnelInterface{QStringLiteral("lo"), QDateTime::currentDateTimeUtc().addSecs(-754)};
        h.core.tunnelFlows = [&state] { return state.shown != Case::noTraffic; };
        h.pages->replaceAll(new MainScreen(*h.context));
        h.show();
        h.controller().toggle();
        h.clock().advance(1s);
        h.core.send(QStringLiteral("connecting"));
        h.core.send(QStringLiteral("connected"));
        if (state.shown == Case::unlisted) {
            QList<ParsedLink> reissued = sample_links::threeLinks();
            reissued.removeAt(1);
            h.controller().initWithToken(QStringLiteral("key"), sample_links::vless, std::nullopt,
                                         std::nullopt, reissued);
        }
        h.clock().advance(state.shown == Case::noTraffic ? 31s : 1500ms); // two checks find nothing
        save(h, QLatin1String(state.name));
    }
}

// The engine service's guard holding while no tunnel is up: after the engine died under
// it (its reason under the pill), with lockdown before any connect, and its way out under
// the keyboard's focus and under the pointer.
void blockedScreens(QSize size)
{
    const GuardStatus holding{.available = true, .holding = true};
    {
        ScreenHarness h(size);
        h.pages->replaceAll(new MainScreen(*h.context));
        h.show();
        h.core.send(QStringLiteral("connecting"));
        h.core.send(QStringLiteral("connected"));
        h.core.setGuard(holding);
        h.core.fail(engine_failures::exited(137, QStringLiteral("killed")));
        h.clock().advance(1000ms);
        save(h, QStringLiteral("main-blocked"));
    }
    ScreenHarness h(size);
    h.core.setGuard({.available = true, .holding = true, .lockdown = true});
    auto *screen = new MainScreen(*h.context);
    h.pages->replaceAll(screen);
    h.show();
    h.clock().advance(1000ms);
    save(h, QStringLiteral("main-blocked-lockdown"));
    useKeyboard(h);
    press(Qt::Key_Tab);
    h.clock().advance(100ms);
    save(h, QStringLiteral("main-blocked-focus"));
    usePointer(h);
    QTest::mouseMove(screen->findChild<GlassTextButton *>(), QPoint(30, 18));
    h.clock().advance(100ms);
    save(h, QStringLiteral("main-blocked-hover"));
    usePointer(h);
}

// The client bringing a SPEED tunnel back by itself: waiting for its next try after starts
// that failed in a row (the countdown, both ways on), and trying the next protocol after
// the exit stopped answering.
void recoveryScreens(QSize size)
{
    const QString vless = QStringLiteral("vless://id@10.0.0.1:443?security=tls#Frankfurt");
    const QString awg = sample_links::awg(sample_links::wgConf, QStringLiteral("Frankfurt"));
    for (const bool waits : {true, false}) {
        ScreenHarness h(size);
        h.controller().initWithToken(
            QStringLiteral("key"), vless, awg, std::nullopt,
            QList<ParsedLink>{{QStringLiteral("Frankfurt"), vless}, {QStringLiteral("Frankfurt"), awg}});
        bool flows = true;
        h.core.tunnelFlows = [&flows] { return flows; };
        h.pages->replaceAll(new MainScreen(*h.context));
        h.show();
        h.controller().toggle();
        h.clock().advance(1s);
        h.core.send(QStringLiteral("connected"));
        h.clock().advance(20s); // its exit answered
        if (waits) {
            h.core.runner->startResult = engine_failures::exited(
                1, QStringLiteral("dial tcp 10.0.0.1:443: connect: network is unreachable"));
            h.core.fail(engine_failures::exited(1, QStringLiteral("network is unreachable")));
            h.clock().advance(9s); // tries at once, after 2 s and after 5 s: now 10 s
        } else {
            // Traffic goes out and nothing comes back, until the next protocol is started.
            flows = false;
            const qsizetype starts = h.core.runner->starts.size();
            for (quint64 sent = 800; h.core.runner->starts.size() == starts && sent < 100000; sent += 800) {
                h.core.count(QStringLiteral("tun0"), 0, sent);
                h.clock().advance(500ms);
            }
            h.core.send(QStringLiteral("connected"));
            h.clock().advance(1500ms);
        }
        save(h, waits ? QStringLiteral("main-recovering-wait")
                      : QStringLiteral("main-recovering-next-protocol"));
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
        // Closing: the user's disconnect holds the status while the engine goes.
        {"main-disconnecting-speed",
         {QStringLiteral("connecting"), QStringLiteral("connected"), QStringLiteral("disconnect")},
         EngineType::speedAwg},
        {"main-disconnecting-bunker",
         {QStringLiteral("connecting"), QStringLiteral("connected"), QStringLiteral("disconnect")},
         EngineType::bunkerVless},
    };
    for (const State &state : states) {
        ScreenHarness h(size);
        h.controller().setEngine(state.engine);
        h.pages->replaceAll(new MainScreen(*h.context));
        h.show();
        for (const QString &event : state.events) {
            if (event != QLatin1String("disconnect")) {
                h.core.send(event);
                continue;
            }
            h.core.runner->stopNeverCompletes = true;
            h.controller().disconnect();
        }
        h.clock().advance(1500ms);
        save(h, QLatin1String(state.name));
    }

    {
        ScreenHarness h(size);
        h.pages->replaceAll(new MainScreen(*h.context));
        h.show();
        h.core.send(QStringLiteral("connecting"));
        h.core.fail(engine_failures::exited(
            1, QStringLiteral(
                   "start service: initialize inbound/tun[tun-in]: configure tun interface: access denied")));
        h.clock().advance(1000ms);
        save(h, QStringLiteral("main-error-panel"));
        tap(&h.pages->findChild<ErrorPanel *>()->detailButton());
        h.clock().advance(200ms);
        save(h, QStringLiteral("main-error-panel-detail"));
    }
    {
        ScreenHarness h(size);
        h.pages->replaceAll(new MainScreen(*h.context));
        h.show();
        h.core.fail(engine_failures::of(EngineFailure::Kind::serviceGone));
        h.clock().advance(1000ms);
        save(h, QStringLiteral("main-error-panel-short"));
    }
    blockedScreens(size);
    {
        ScreenHarness h(size);
        h.pages->replaceAll(new MainScreen(*h.context));
        h.show();
        h.core.subscription = SubResult::failure(SubStatus::expired);
        h.controller().initWithToken(QStringLiteral("old-key"));
        h.controller().connect();
        h.clock().advance(1000ms);
        save(h, QStringLiteral("main-expired-banner"));
    }
    {
        // A connect with the subscription out of reach says so.
        ScreenHarness h(size);
        h.pages->replaceAll(new MainScreen(*h.context));
        h.show();
        h.controller().initWithToken(QStringLiteral("oops-typo-key"));
        h.controller().connect();
        h.clock().advance(1000ms);
        save(h, QStringLiteral("main-no-subscription"));
    }
    {
        // Sign-out asks first.
        ScreenHarness h(size);
        useCatalogue(h, 1);
        auto *screen = new MainScreen(*h.context);
        h.pages->replaceAll(screen);
        h.show();
        h.controller().connect();
        h.clock().advance(1s);
        h.core.send(QStringLiteral("connecting"));
        h.core.send(QStringLiteral("connected"));
        tap(iconButton(*screen, Icon::account));
        h.clock().advance(400ms);
        save(h, QStringLiteral("main-sign-out-question"));
    }
    tunnelScreens(size);
    recoveryScreens(size);
    for (const bool empty : {false, true}) {
        ScreenHarness h(size);
        h.core.runner->logResult =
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
        tap(logButton(*screen));
        VirtualClock::settle();
        h.clock().advance(400ms);
        save(h, empty ? QStringLiteral("main-log-empty") : QStringLiteral("main-log"));
    }
}

void selectionScreens(QSize size)
{
    // Before the catalogue the list does not open: the pill says it is on its way.
    ScreenHarness h(size);
    useCatalogue(h, 1);
    auto *screen = new MainScreen(*h.context);
    h.pages->replaceAll(screen);
    h.show();
    tap(screen->findChild<ServerPill *>());
    h.clock().advance(190ms);
    save(h, QStringLiteral("servers-list-entering"));
    h.clock().advance(1200ms);
    save(h, QStringLiteral("servers-list"));
}

// The focus mark and the hover look on the main screen and in the list, from the keyboard.
void focusScreens(QSize size)
{
    ScreenHarness h(size);
    useCatalogue(h, 0);
    auto *screen = new MainScreen(*h.context);
    h.pages->replaceAll(screen);
    h.show();
    useKeyboard(h);
    press(Qt::Key_Tab, 1, Qt::ShiftModifier);
    h.clock().advance(400ms);
    save(h, QStringLiteral("main-focus-engine"));
    for (const char *name : {"main-focus-orb", "main-focus-pill", "main-focus-log", "main-focus-signout"}) {
        press(Qt::Key_Tab);
        h.clock().advance(100ms);
        save(h, QLatin1String(name));
    }
    press(Qt::Key_Tab, 3); // round to the pill
    press(Qt::Key_Return);
    h.clock().advance(600ms);
    press(Qt::Key_Down, 2);
    h.clock().advance(100ms);
    save(h, QStringLiteral("servers-focus-row"));
    press(Qt::Key_End);
    h.clock().advance(100ms);
    save(h, QStringLiteral("servers-focus-last-row"));
    press(Qt::Key_Tab);
    h.clock().advance(100ms);
    save(h, QStringLiteral("servers-focus-close"));
    press(Qt::Key_Escape);
    h.clock().advance(600ms);

    // Under the pointer: the pill and the log button.
    usePointer(h);
    QTest::mouseMove(screen->findChild<ServerPill *>(), QPoint(40, 20));
    h.clock().advance(100ms);
    save(h, QStringLiteral("main-hover-pill"));
    QTest::mouseMove(logButton(*screen), QPoint(20, 20));
    h.clock().advance(100ms);
    save(h, QStringLiteral("main-hover-log"));
    usePointer(h);
}

// The tray's picture in every state, at the sizes trays ask for, on a dark and on a
// light panel as desktops have them; the last two rows: up, but no traffic.
void trayPictures()
{
    const QList<int> sides{16, 22, 24, 32, 48};
    const QList<std::tuple<VpnStatus, EngineType, bool>> states{
        {VpnStatus::disconnected, EngineType::speedAwg, false},
        {VpnStatus::connecting, EngineType::speedAwg, false},
        {VpnStatus::connected, EngineType::speedAwg, false},
        {VpnStatus::connecting, EngineType::bunkerVless, false},
        {VpnStatus::connected, EngineType::bunkerVless, false},
        {VpnStatus::disconnecting, EngineType::bunkerVless, false},
        {VpnStatus::connected, EngineType::speedAwg, true},
        {VpnStatus::connected, EngineType::bunkerVless, true}};
    const int cell = 56;
    for (const QColor panel : {QColor(0x20, 0x20, 0x24), QColor(0xEE, 0xEE, 0xF0)}) {
        QImage sheet(cell * int(sides.size()), cell * int(states.size()), QImage::Format_RGB32);
        sheet.fill(panel);
        QPainter painter(&sheet);
        for (int row = 0; row < states.size(); ++row) {
            const auto &[status, engine, stalled] = states[row];
            const QIcon icon = trayPicture(status, engine, stalled);
            for (int column = 0; column < sides.size(); ++column) {
                const int side = sides[column];
                painter.drawPixmap(column * cell + (cell - side) / 2, row * cell + (cell - side) / 2,
                                   icon.pixmap(side));
            }
        }
        painter.end();
        const QString path = outputDir + QStringLiteral("/tray/") +
                             (panel.lightness() < 128 ? QStringLiteral("dark") : QStringLiteral("light")) +
                             QStringLiteral("-panel.png");
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!sheet.save(path))
            qFatal("could not write %s", qPrintable(path));
        ++written;
    }
}

// The tray's menu as it opens: while the guard blocks with no tunnel (its way out under
// the orb's command, lockdown ticked), and where no engine service runs, so there is no guard.
void trayMenus()
{
    for (const bool service : {true, false}) {
        ScreenHarness h;
        useCatalogue(h, 0);
        h.core.setGuard({.available = service, .holding = service, .allowLan = false, .lockdown = service});
        TrayIcon tray(h.core.model(), *h.session, *h.preferences);
        auto &menu = const_cast<QMenu &>(tray.menu());
        menu.popup(QPoint(0, 0));
        VirtualClock::settle();
        const QString path = outputDir + QStringLiteral("/tray/menu-") +
                             (service ? QStringLiteral("blocked") : QStringLiteral("no-service")) +
                             QStringLiteral(".png");
        if (!menu.grab().save(path))
            qFatal("could not write %s", qPrintable(path));
        menu.hide();
        ++written;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    outputDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    // The last: 1366×768 at 125 %, where even the smallest size gives way to the screen.
    for (const QSize size : {QSize(420, 780), QSize(360, 640), QSize(360, 566)}) {
        authScreens(size);
        mainScreens(size);
        selectionScreens(size);
        focusScreens(size);
    }
    trayPictures();
    trayMenus();
    std::printf("%d screenshots in %s\n", written, qPrintable(QDir(outputDir).absolutePath()));
    return 0;
}
