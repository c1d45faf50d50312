// The main screen: what each state shows, the engine switch, the latency, the
// banner, the log dialog, the server list layer, sign-out and its question, what a
// connect without locations says, no location before the catalogue, huge names, and
// what it costs. States are reached the way the client reaches them: runner events and
// the controller's own operations.
#include "screen_harness.h"

#include "controllers/vpn_controller.h"
#include "screens/auth_screen.h"
#include "screens/connection_figures.h"
#include "screens/engine_toggle.h"
#include "screens/error_panel.h"
#include "screens/expired_banner.h"
#include "screens/glass_icon_button.h"
#include "screens/glass_text_button.h"
#include "screens/log_dialog.h"
#include "screens/main_screen.h"
#include "screens/recovery_line.h"
#include "screens/server_list.h"
#include "screens/server_pill.h"
#include "screens/server_selection_screen.h"
#include "screens/sign_out_question.h"
#include "screens/status_section.h"
#include "screens/traffic_figures.h"
#include "screens/tunnel_notice.h"
#include "widgets/accessibility.h"
#include "widgets/connection_orb.h"
#include "widgets/cross_fade_text.h"
#include "widgets/modal_layer.h"

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace std::chrono_literals;

// The parts of the screen, found as a reader of the window finds them.
struct Screen {
    // findChild searches the whole tree below the screen and returns the first match, so this
    // suits part types the screen holds once. Where there are several of a type, as with text
    // buttons, the result depends on the order of the children.
    template <typename Part>
    static Part &part(MainScreen &s)
    {
        auto *found = s.findChild<Part *>();
        Q_ASSERT(found);
        return *found;
    }
    static StatusSection &status(MainScreen &s) { return part<StatusSection>(s); }
    static ServerPill &pill(MainScreen &s) { return part<ServerPill>(s); }
    static EngineToggle &toggle(MainScreen &s) { return part<EngineToggle>(s); }
    static ErrorPanel &errorPanel(MainScreen &s) { return part<ErrorPanel>(s); }
    static ExpiredBanner &banner(MainScreen &s) { return part<ExpiredBanner>(s); }
    static GlassIconButton &logButton(MainScreen &s) { return *iconButton(s, Icon::diagnostics); }
    static GlassIconButton &signOutButton(MainScreen &s) { return *iconButton(s, Icon::account); }
    // Takes the first GlassTextButton in the screen's tree, so a text button placed ahead of it
    // would be returned instead. The recovery buttons are found by their text through action.
    static GlassTextButton &liftGuard(MainScreen &s) { return part<GlassTextButton>(s); }
    // The match is on the exact text, so rewording a button in the screen means changing it here
    // too. Hidden buttons are found as well, which lets tests check that they are hidden.
    static GlassTextButton &action(MainScreen &s, const QString &text)
    {
        const QList<GlassTextButton *> buttons = s.findChildren<GlassTextButton *>();
        const auto found =
            std::find_if(buttons.cbegin(), buttons.cend(),
                         [&text](const GlassTextButton *button) { return button->text() == text; });
        Q_ASSERT(found != buttons.cend());
        return **found;
    }
    static GlassTextButton &reconnectNow(MainScreen &s)
    {
        return action(s, QStringLiteral("Переподключить сейчас"));
    }
    static GlassTextButton &switchProtocol(MainScreen &s)
    {
        return action(s, QStringLiteral("Сменить протокол"));
    }
};

// The runner events that bring a fresh controller to `status`.
// The engine's states that lead the controller to `status`; disconnected by a failure, which
// the error panel then shows.
void reach(ControllerHarness &h, VpnStatus status)
{
    // A fresh controller is already disconnected. The failure is sent so that there is an error
    // for the panel to show.
    if (status == VpnStatus::disconnected) {
        h.fail(engine_failures::exited(1, QStringLiteral("refused")));
        return;
    }
    h.send(QStringLiteral("connecting"));
    if (status == VpnStatus::connecting)
        return;
    h.send(QStringLiteral("connected"));
    if (status == VpnStatus::connected)
        return;
    // Closing: the user's disconnect holds the status while the engine goes.
    h.runner->stopNeverCompletes = true;
    // The flag has to be set first: with a stop that completes, the status would pass through
    // disconnecting and be gone before a test could look at it.
    h.ctrl().disconnect();
    VirtualClock::settle();
}

// QTest keeps column values in its table by their metatype, so each of these types has to be
// declared before a _data slot uses it in addColumn. The macro specialises a Qt template, so it
// must stand at global scope, outside the unnamed namespaces.
Q_DECLARE_METATYPE(VpnStatus)
Q_DECLARE_METATYPE(EngineType)
Q_DECLARE_METATYPE(MainScreenModel::Wording)
Q_DECLARE_METATYPE(MainScreenModel::Facts)
Q_DECLARE_METATYPE(std::optional<TrafficCounters>)

// However the window went out of sight, and however it came back.
enum class Unseen { hidden, minimised, covered };
Q_DECLARE_METATYPE(Unseen)

namespace {
// Holding without lockdown: the guard that stays after a tunnel, as opposed to the one the
// lockdown row sets before any connect.
const GuardStatus guardHolds{.available = true, .holding = true};
const QString blockedSentence = QStringLiteral("Интернет заблокирован до восстановления защиты");
} // namespace

namespace {
// A harness with the main screen already open, the common start of most tests here. Tests that
// need another window size, or a state set before the screen exists, build the pieces themselves.
struct Shown {
    ScreenHarness h;
    MainScreen *screen;

    explicit Shown(EngineType engine = EngineType::speedAwg)
    {
        // The engine is chosen before the screen is built, so the switch and the colours start on
        // it and no slide is under way when a test takes its first look.
        h.controller().setEngine(engine);
        screen = new MainScreen(*h.context);
        h.pages->replaceAll(screen);
        h.show();
    }
};

// Counts paint events of every widget in `window`.
class PaintCounter : public QObject {
public:
    // The filter sits on the application and so sees the events of every object. Comparing
    // window() narrows the count to the widgets of one window, children included.
    explicit PaintCounter(QWidget &window) : _window(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Paint && widget && widget->window() == &_window)
            ++paints;
        // Returning false passes the event on, so counting changes nothing in what is painted.
        return false;
    }

private:
    QWidget &_window;
};

// A location of a catalogue, `ms` away.
ServerNode located(Latency latency = {})
{
    // Id, name and link are the same on each call, so two selections differ in latency alone and
    // the pill sees one location with a new value, not another location.
    return ServerNode(QStringLiteral("sub-0"), QString(), QStringLiteral("Frankfurt"),
                      QStringLiteral("Germany"), ServerTier::main, latency,
                      QStringLiteral("vless://id@10.0.0.1:443#Frankfurt"), std::nullopt, std::nullopt);
}

// Opens the sign-out question from its button and lets it come in.
SignOutQuestion *askToSignOut(ScreenHarness &h, MainScreen &screen)
{
    // The 400 ms let the card finish coming in, so its geometry and buttons can be used right
    // away. If no question opened the result is null, which the first caller checks.
    tap(&Screen::signOutButton(screen));
    h.settle(400ms);
    return screen.findChild<SignOutQuestion *>();
}

// The opacity is rounded to a byte, so 0.22 becomes 56 and 0.25 becomes 64. Colours are compared
// exactly, and cutting 0.25 * 255 = 63.75 down to 63 would fail the match.
QColor alpha(QRgb rgb, double opacity)
{
    QColor colour = QColor::fromRgba(rgb);
    colour.setAlpha(qRound(opacity * 255));
    return colour;
}
} // namespace

// Each test builds its own harness and drives it with runner events, taps and controller calls.
// Animations and timers run on the virtual clock, so a value in mid-flight can be checked at an
// exact moment. The bare VirtualClock::settle() stands where an answer has to come in before the
// check.
class MainScreenTest : public QObject {
    Q_OBJECT
private slots:
    void eachStateShows_data();
    void eachStateShows();
    void statusNamesTheTunnelsOwnLocation_data();
    void statusNamesTheTunnelsOwnLocation();
    void figuresReadPlainly_data();
    void figuresReadPlainly();
    void noTrafficIsSaidUntilItFlowsAgain();
    void recoveringSaysWhatFailedAndOffersTheWaysOn();
    void figuresTickOnlyWhileTheWindowIsSeen();
    void sharedNodesNoticeLivesWithItsTunnel();
    void blockedSaysSoWithItsWayOut_data();
    void blockedSaysSoWithItsWayOut();
    void blockedOffersReconnectAndTurningTheGuardOff();
    void errorPanelSaysWhatToDoAndTellsTheDetailOnDemand();
    void headlineFadesToItsOpacity();
    void latencyCountsToTheNewValue();
    void engineSwitchSlidesAndAsksTheController();
    void expiredBannerClosesThroughTheController();
    void logDialogShowsTheLogAsFetched_data();
    void logDialogShowsTheLogAsFetched();
    void logDialogClosesOnTheBarrierAndTheCloseButton();
    void serverListOpensOverTheScreenAndClosesOnAChoice();
    void signOutAsksFirstAndItsNoKeepsEverything();
    void signOutsYesStopsTheTunnelThenForgetsTheKey();
    void connectWithoutTheSubscriptionSaysSo();
    void noLocationIsInventedBeforeTheCatalogue();
    void clickableControlsShowTheHand();
    void hugeNamesAreCutBeforeAnyLayout();
    void idleScreenCostsNothing();
    void unseenWindowWakesNothingWhileConnected_data();
    void unseenWindowWakesNothingWhileConnected();
};

void MainScreenTest::eachStateShows_data()
{
    QTest::addColumn<VpnStatus>("status");
    QTest::addColumn<EngineType>("engine");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("subLabel");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("border");
    QTest::addColumn<QColor>("name");
    QTest::addColumn<QColor>("dot"); // invalid: no dot
    QTest::addColumn<bool>("errorPanel");

    // These numbers are ARGB, so the first byte is the opacity: 0x10 is 16 of 255. fromRgba keeps
    // it, while the QColor constructor that takes a QRgb would make the colour opaque.
    const QColor glassFill = QColor::fromRgba(0x10F0E4FF);
    const QColor glassBorder = QColor::fromRgba(0x16BF5AF2);
    const QColor dimmed = QColor::fromRgba(0x8CFFFFFF);
    // This state is reached through a failure, so it is the one row with the error panel open. The
    // headline is still the resting one.
    QTest::newRow("disconnected") << VpnStatus::disconnected << EngineType::speedAwg << "Готов"
                                  << "Соединение не защищено" << glassFill << glassBorder << dimmed
                                  << QColor() << true;
    // No catalogue has come in: no location is named in any state, none invented.
    QTest::newRow("connecting speed")
        << VpnStatus::connecting << EngineType::speedAwg << "Соединение"
        << "Загружаем список локаций…" << glassFill << alpha(0xFFBF5AF2, 0.22) << QColor::fromRgba(0xFFBF5AF2)
        << QColor::fromRgba(0xFFBF5AF2) << false;
    QTest::newRow("connecting bunker")
        << VpnStatus::connecting << EngineType::bunkerVless << "Соединение"
        << "Загружаем список локаций…" << glassFill << alpha(0xFF79C8FF, 0.22) << QColor::fromRgba(0xFF79C8FF)
        << QColor::fromRgba(0xFF79C8FF) << false;
    // With no location known, the line under the headline has nothing to add and repeats the bare
    // word.
    QTest::newRow("connected speed") << VpnStatus::connected << EngineType::speedAwg << "Защищено"
                                     << "Защищено" << alpha(0xFFD67EFF, 0.08) << alpha(0xFFD67EFF, 0.25)
                                     << QColor::fromRgba(0xFFD67EFF) << QColor::fromRgba(0xFFD67EFF) << false;
    QTest::newRow("connected bunker")
        << VpnStatus::connected << EngineType::bunkerVless << "Защищено"
        << "Защищено" << alpha(0xFFB4E4FF, 0.08) << alpha(0xFFB4E4FF, 0.25) << QColor::fromRgba(0xFFB4E4FF)
        << QColor::fromRgba(0xFFB4E4FF) << false;
    QTest::newRow("disconnecting") << VpnStatus::disconnecting << EngineType::bunkerVless << "Отключение"
                                   << "Закрываем туннель" << glassFill << glassBorder << dimmed << QColor()
                                   << false;
}

void MainScreenTest::eachStateShows()
{
    QFETCH(VpnStatus, status);
    QFETCH(EngineType, engine);
    QFETCH(QString, headline);
    QFETCH(QString, subLabel);
    QFETCH(QColor, fill);
    QFETCH(QColor, border);
    QFETCH(QColor, name);
    QFETCH(QColor, dot);
    QFETCH(bool, errorPanel);

    Shown shown(engine);
    reach(shown.h.core, status);
    // Makes sure the events led where the row says, so a wrong start is not mistaken for a wrong
    // picture.
    QCOMPARE(shown.h.controller().status(), status);
    // Headline, pill and dot change over time. After a second the colours are the final ones and
    // can be compared exactly.
    shown.h.clock().advance(1000ms);

    MainScreen &screen = *shown.screen;
    QCOMPARE(Screen::status(screen).headline().text(), headline);
    QCOMPARE(Screen::status(screen).subLabel().text(), subLabel);
    const ServerPill &pill = Screen::pill(screen);
    // These four are the same in every row: without a catalogue the state changes the pill's
    // colours and never its words.
    QCOMPARE(pill.flag(), QStringLiteral("🌐"));
    QCOMPARE(pill.name(), QStringLiteral("Загружаем список локаций…"));
    QCOMPARE(pill.country(), QString());
    QCOMPARE(pill.latencyText(), QString());
    QCOMPARE(pill.fillColor(), fill);
    QCOMPARE(pill.borderColor(), border);
    QCOMPARE(pill.nameColor(), name);
    // An absent dot becomes an invalid QColor, the value the rows without a dot hold, so one
    // comparison covers both cases.
    QCOMPARE(pill.dotColor().value_or(QColor()), dot);
    QCOMPARE(Screen::errorPanel(screen).isVisible(), errorPanel);
    if (errorPanel)
        QCOMPARE(Screen::errorPanel(screen).text(),
                 QStringLiteral("sing-box внезапно остановился. Откройте журнал, чтобы узнать причину, или "
                                "переподключитесь."));
    QVERIFY(!Screen::banner(screen).isVisible());
}

void MainScreenTest::statusNamesTheTunnelsOwnLocation_data()
{
    // These rows need no window: Facts goes in, a sentence comes out. Fields a row leaves out keep
    // their defaults, so each row spells out what matters to it.
    QTest::addColumn<MainScreenModel::Facts>("facts");
    QTest::addColumn<MainScreenModel::Wording>("wording");
    QTest::addColumn<QString>("sentence");
    using enum MainScreenModel::Wording;
    using Facts = MainScreenModel::Facts;
    // The location has both a short label, 01, and a name. The status line uses the label while a
    // tunnel is built or closed and the name when it is up or recovering; the tray uses the name.
    const ServerNode stockholm(QStringLiteral("sub-1"), QStringLiteral("01"), QStringLiteral("Stockholm"),
                               QStringLiteral("Sweden"), ServerTier::main, Latency::measured(30),
                               QStringLiteral("vless://id@10.0.0.2:443"), std::nullopt, std::nullopt);
    const TunnelExit listed{stockholm};
    // The second field says whether the location is still in the subscription. Left out, as in the
    // line above, it counts as listed.
    const TunnelExit unlisted{stockholm, false};
    // The empty braces are the notice, which plays no part in these sentences. The family is what
    // the rows about fallen back protocols vary.
    const auto carried = [&stockholm](LinkFamily family) { return TunnelExit{stockholm, true, {}, family}; };
    constexpr VpnStatus connecting = VpnStatus::connecting;
    constexpr VpnStatus connected = VpnStatus::connected;
    constexpr EngineType bunker = EngineType::bunkerVless;
    QTest::newRow("connecting") << Facts{.status = connecting, .exit = listed} << statusLine
                                << "Строим туннель через 01";
    QTest::newRow("connecting, tray") << Facts{.status = connecting, .exit = listed} << trayTooltip
                                      << "Lumiva VPN — Подключаемся к Stockholm…";
    QTest::newRow("recovering") << Facts{.status = connecting, .exit = listed, .recovering = true}
                                << statusLine << "Восстанавливаем соединение через Stockholm";
    QTest::newRow("recovering, tray") << Facts{.status = connecting, .exit = listed, .recovering = true}
                                      << trayTooltip << "Lumiva VPN — Восстанавливаем соединение (Stockholm)";
    QTest::newRow("connected") << Facts{.status = connected, .exit = listed} << statusLine
                               << "Защищено через Stockholm, Sweden";
    QTest::newRow("connected, tray") << Facts{.status = connected, .exit = listed} << trayTooltip
                                     << "Lumiva VPN — Защищено через Stockholm, Sweden";
    // The engine switch stays the user's choice; the sentence says what carries the tunnel.
    QTest::newRow("SPEED over its first choice")
        << Facts{.status = connected, .exit = carried(LinkFamily::awg)} << statusLine
        << "Защищено через Stockholm, Sweden";
    // No engine is given, so the default one, SPEED, is in force. AWG is its first choice and goes
    // unnamed; any other family is added after the dot.
    QTest::newRow("SPEED fallen back to VLESS")
        << Facts{.status = connected, .exit = carried(LinkFamily::vless)} << statusLine
        << "Защищено через Stockholm, Sweden · VLESS";
    QTest::newRow("SPEED fallen back to Hysteria2, tray")
        << Facts{.status = connected, .exit = carried(LinkFamily::hysteria2)} << trayTooltip
        << "Lumiva VPN — Защищено через Stockholm, Sweden · Hysteria2";
    // VLESS again, but this time it is what BUNKER is meant to use, so nothing is added. The
    // suffix depends on engine and family together, not on the family alone.
    QTest::newRow("BUNKER over VLESS")
        << Facts{.status = connected, .exit = carried(LinkFamily::vless), .engine = bunker} << statusLine
        << "Защищено через Stockholm, Sweden";
    // Being cut off outweighs the recovery: the tray says that the internet is blocked and leaves
    // the location out.
    QTest::newRow("recovering, no tunnel up and the guard holding")
        << Facts{.status = connecting, .exit = listed, .recovering = true, .cutOff = true} << trayTooltip
        << "Lumiva VPN — Интернет заблокирован до восстановления защиты";
    QTest::newRow("recovering through another protocol")
        << Facts{.status = connecting, .exit = carried(LinkFamily::vless), .recovering = true} << statusLine
        << "Восстанавливаем соединение через Stockholm · VLESS";
    QTest::newRow("no longer listed") << Facts{.status = connected, .exit = unlisted} << statusLine
                                      << "Через Stockholm — больше не в подписке";
    QTest::newRow("no longer listed, tray")
        << Facts{.status = connected, .exit = unlisted} << trayTooltip
        << "Lumiva VPN — Защищено через Stockholm, Sweden — этой локации больше нет в подписке";
    QTest::newRow("no traffic") << Facts{.status = connected, .exit = listed, .stalled = true} << statusLine
                                << "Трафик не идёт через Stockholm, Sweden";
    QTest::newRow("no traffic, tray") << Facts{.status = connected, .exit = listed, .stalled = true}
                                      << trayTooltip << "Lumiva VPN — Нет связи через туннель (Stockholm)";
    // With both facts true the missing traffic wins, since it is what the user feels now. The
    // unlisted location is not mentioned.
    QTest::newRow("no traffic outweighs unlisted")
        << Facts{.status = connected, .exit = unlisted, .stalled = true} << statusLine
        << "Трафик не идёт через Stockholm, Sweden";
    QTest::newRow("disconnecting") << Facts{.status = VpnStatus::disconnecting, .exit = listed} << statusLine
                                   << "Закрываем туннель через 01";
    // The status is left at its default, disconnected. What remains of the last tunnel, its exit
    // and its stall, must not leak into the sentence.
    QTest::newRow("disconnected names nothing")
        << Facts{.exit = unlisted, .stalled = true} << statusLine << "Соединение не защищено";
    QTest::newRow("blocked without a tunnel") << Facts{.exit = listed, .blocked = true} << statusLine
                                              << "Интернет заблокирован до восстановления защиты";
    // Status line and tray share this sentence, and the tray puts the program's name in front. The
    // exit is known but not named, because no tunnel goes there.
    QTest::newRow("blocked without a tunnel, tray")
        << Facts{.exit = listed, .blocked = true} << trayTooltip
        << "Lumiva VPN — Интернет заблокирован до восстановления защиты";
}

void MainScreenTest::statusNamesTheTunnelsOwnLocation()
{
    QFETCH(MainScreenModel::Facts, facts);
    QFETCH(MainScreenModel::Wording, wording);
    QFETCH(QString, sentence);
    QCOMPARE(MainScreenModel::describe(facts, wording), sentence);
}

void MainScreenTest::figuresReadPlainly_data()
{
    QTest::addColumn<qint64>("upForMs");
    QTest::addColumn<std::optional<TrafficCounters>>("traffic");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("trayLine");
    auto traffic = [](quint64 received, quint64 sent) {
        return std::optional(TrafficCounters{received, sent});
    };
    constexpr quint64 kb = 1024;
    constexpr quint64 mb = 1024 * kb;
    // Up to 999 the count is in plain bytes. The tray line has no seconds, so less than a minute
    // gets words of its own.
    QTest::newRow("just up, nothing yet") << qint64(0) << traffic(0, 999) << "00:00:00 · ↓ 0 Б · ↑ 999 Б"
                                          << "В сети меньше минуты · ↓ 0 Б · ↑ 999 Б";
    // 59999 ms is cut down to 59 s, not rounded up to a minute. 1000 / 1024 is 0.98, shown as 1,0,
    // and 1536 / 1024 is exactly 1,5.
    QTest::newRow("a thousand bytes are a kilobyte")
        << qint64(59999) << traffic(1000, 1536) << "00:00:59 · ↓ 1,0 КБ · ↑ 1,5 КБ"
        << "В сети меньше минуты · ↓ 1,0 КБ · ↑ 1,5 КБ";
    // 754000 ms is 12 min 34 s. 1258291 bytes are 1.2 of 1048576, with one decimal, while 340 is
    // past a hundred and loses it.
    QTest::newRow("whole above a hundred")
        << qint64(754000) << traffic(1258291, 340 * kb) << "00:12:34 · ↓ 1,2 МБ · ↑ 340 КБ"
        << "В сети 12 мин · ↓ 1,2 МБ · ↑ 340 КБ";
    // 999 * 1024 + 600 bytes are 999.6 KB, which would round to 1000, so the next unit is taken:
    // 0.98 MB, shown as 1,0. In the same way 1000 MB turns into 1,0 GB.
    QTest::newRow("never four digits")
        << qint64(3900000) << traffic(999 * kb + 600, 1000 * mb) << "01:05:00 · ↓ 1,0 МБ · ↑ 1,0 ГБ"
        << "В сети 1 ч 05 мин · ↓ 1,0 МБ · ↑ 1,0 ГБ";
    // 99 * 1024 + 1000 bytes are 99.98 KB. With one decimal that would read 100,0, so the decimal
    // goes, as it does above a hundred. Gigabytes are the last unit here, and 2500 of them keep
    // their four digits.
    QTest::newRow("rounded up to a hundred")
        << qint64(1000) << traffic(99 * kb + 1000, 2500 * 1024 * mb) << "00:00:01 · ↓ 100 КБ · ↑ 2500 ГБ"
        << "В сети меньше минуты · ↓ 100 КБ · ↑ 2500 ГБ";
    // 25 h, 3 min and 7 s: the hours run on past 24 and no day is split off. Unknown counters
    // leave out the whole traffic part, which is different from showing zeros.
    QTest::newRow("past a day, counters unknown")
        << qint64((25 * 3600 + 3 * 60 + 7) * 1000LL) << std::optional<TrafficCounters>() << "25:03:07"
        << "В сети 25 ч 03 мин";
}

void MainScreenTest::figuresReadPlainly()
{
    QFETCH(qint64, upForMs);
    QFETCH(std::optional<TrafficCounters>, traffic);
    QFETCH(QString, line);
    QFETCH(QString, trayLine);
    QCOMPARE(traffic_figures::line(upForMs, traffic), line);
    QCOMPARE(traffic_figures::trayLine(upForMs, traffic), trayLine);
}

void MainScreenTest::noTrafficIsSaidUntilItFlowsAgain()
{
    Shown shown;
    // False from the start, so no check finds traffic from the moment the tunnel is up. The
    // headline says protected all the same until the checks have had their time.
    bool flows = false;
    shown.h.core.tunnelFlows = [&flows] { return flows; };
    shown.h.core.send(QStringLiteral("connecting"));
    shown.h.core.send(QStringLiteral("connected"));
    StatusSection &status = Screen::status(*shown.screen);
    const ConnectionOrb &orb = Screen::part<ConnectionOrb>(*shown.screen);
    QCOMPARE(status.headline().text(), QStringLiteral("Защищено"));
    shown.h.clock().advance(31s); // two checks find nothing
    QCOMPARE(status.headline().text(), QStringLiteral("Нет связи"));
    // No catalogue: the tunnel is named by no location.
    QCOMPARE(status.subLabel().text(), QStringLiteral("Трафик не идёт через туннель"));
    // A screen reader gets the short state as the section's name, and the full sentence as the
    // orb's description.
    QCOMPARE(status.accessibleName(), QStringLiteral("Нет связи"));
    QCOMPARE(orb.accessibleDescription(), status.subLabel().text());
    // Nothing brings this tunnel back by itself: a new one is the user's to ask for, through
    // the same protocol (the controller has no other to go to for it).
    QVERIFY(Screen::reconnectNow(*shown.screen).isVisible());
    QVERIFY(!Screen::switchProtocol(*shown.screen).isVisible());
    flows = true;
    // Long enough for the next check to run. One that finds traffic takes the warning back, and
    // the reconnect button goes with it.
    shown.h.clock().advance(16s);
    QCOMPARE(status.headline().text(), QStringLiteral("Защищено"));
    QCOMPARE(status.subLabel().text(), QStringLiteral("Защищено"));
    QVERIFY(!Screen::reconnectNow(*shown.screen).isVisible());
}

void MainScreenTest::recoveringSaysWhatFailedAndOffersTheWaysOn()
{
    Shown shown;
    ScreenHarness &h = shown.h;
    MainScreen &screen = *shown.screen;
    const QString vless = QStringLiteral("vless://id@10.0.0.1:443?security=tls#Frankfurt");
    const QString awg = sample_links::awg(sample_links::wgConf, QStringLiteral("Frankfurt"));
    // Both links carry the same name and so belong to one location. SPEED starts over AWG and has
    // VLESS left to go to, without which there would be no protocol to switch to.
    h.controller().initWithToken(
        QStringLiteral("KEY"), vless, awg, std::nullopt,
        QList<ParsedLink>{{QStringLiteral("Frankfurt"), vless}, {QStringLiteral("Frankfurt"), awg}});
    bool answers = true;
    h.core.tunnelFlows = [&answers] { return answers; };
    h.controller().toggle();
    h.clock().advance(1s);
    h.core.send(QStringLiteral("connected"));
    h.clock().advance(20s); // its exit answered
    // The guard is set once the tunnel is up and has proved itself. The screen at this point must
    // show nothing of the recovery.
    h.core.setGuard(guardHolds);
    StatusSection &status = Screen::status(screen);
    const RecoveryLine &line = Screen::part<RecoveryLine>(screen);
    GlassTextButton &now = Screen::reconnectNow(screen);
    GlassTextButton &other = Screen::switchProtocol(screen);
    QVERIFY(!line.isVisible() && !now.isVisible() && !other.isVisible());

    // The engine dies and its starts fail in a row: one state throughout, with what failed
    // last and when the next try comes; the guard holds, so the machine is cut off meanwhile,
    // which is said, but there is no block to lift: the recovery goes on.
    h.core.runner->startResult = engine_failures::exited(1, QStringLiteral("network is unreachable"));
    h.core.fail(engine_failures::exited(1, QStringLiteral("boom")));
    // The waits grow between attempts, so the loop goes by the attempt's number and not by a fixed
    // time. Steps of 100 ms keep it from running far into the wait that follows.
    while (h.controller().recovery().attempt < 4)
        h.clock().advance(100ms);
    VirtualClock::settle();
    // Rounds up to whole seconds as the countdown does: 9001 ms left give 10, 9000 ms give 9. It
    // needs a planned attempt, because it reads nextAttemptAtMs without asking whether there is
    // one.
    const auto secondsLeft = [&h] {
        return (*h.controller().recovery().nextAttemptAtMs - h.clock().nowMs() + 999) / 1000;
    };
    const qint64 left = secondsLeft();
    // The fourth attempt is followed by a wait of about ten seconds. A loop step of up to 100 ms
    // may have eaten into it, and the rounding up hides that.
    QCOMPARE(left, 10);
    QCOMPARE(status.headline().text(), QStringLiteral("Восстановление"));
    // The headline names the recovery and the line under it the block, so the user learns both. A
    // screen reader is given the second of the two.
    QCOMPARE(status.subLabel().text(), MainScreenModel::blockedSentence());
    QCOMPARE(status.accessibleName(), status.subLabel().text());
    QVERIFY(line.isVisible());
    QVERIFY(!Screen::part<ConnectionFigures>(screen).isVisible());
    // The cause is the short form for users. The engine's own words, passed to exited above, do
    // not appear in this line.
    QCOMPARE(line.cause(), QStringLiteral("sing-box внезапно остановился"));
    QCOMPARE(line.countdown(), QStringLiteral("повтор через 10 с"));
    QVERIFY(now.isVisible() && other.isVisible());
    QVERIFY(!Screen::liftGuard(screen).isVisible());
    QVERIFY(!Screen::errorPanel(screen).isVisible());
    // Under the state, none over the next, above the location.
    QVERIFY(status.geometry().bottom() <= line.geometry().top());
    QVERIFY(line.geometry().bottom() < now.geometry().top());
    QVERIFY(std::max(now.geometry().bottom(), other.geometry().bottom()) <
            Screen::pill(screen).geometry().top());
    // The two buttons may stand side by side, so they are compared by overlap and not by order.
    QVERIFY(!now.geometry().intersects(other.geometry()));

    // Counted down on the second, and only while it can be seen.
    h.clock().advance(1s);
    QCOMPARE(line.countdown(), QStringLiteral("повтор через 9 с"));
    h.window.showMinimized();
    QCoreApplication::processEvents();
    h.clock().advance(1s); // a tick already due finds itself stale
    // Counted after the stale tick has run out, so it is the number of timers without any
    // countdown. Taken a line earlier, it would include that tick.
    const int pending = h.clock().pendingTimers();
    h.clock().advance(2s);
    QCOMPARE(h.clock().pendingTimers(), pending);
    h.window.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    // The line is worked out from the clock and not counted down step by step: 9 s, less the one
    // and the two seconds spent minimised, leave 6 at once.
    QCOMPARE(line.countdown(), QStringLiteral("повтор через 6 с"));
    // Exactly one more timer, the tick of the countdown, is started again by the window's return.
    QCOMPARE(h.clock().pendingTimers(), pending + 1);

    // "Переподключить сейчас": the next try at once, and the waits begin anew.
    const qsizetype starts = h.core.runner->starts.size();
    tap(&now);
    h.clock().advance(1s);
    QCOMPARE(h.core.runner->starts.size(), starts + 1);
    // The start still fails, so another wait follows. It is at most 2 s and not the ten from
    // before, which shows that the row of attempts was started over.
    QVERIFY(secondsLeft() <= 2);
    QCOMPARE(line.countdown(), QStringLiteral("повтор через %1 с").arg(secondsLeft()));

    // "Сменить протокол": the other one, at once; up, it is still being tried until its exit
    // answers, and the sentence names what carries it.
    const QString tried = h.core.runner->starts.last().link;
    h.core.runner->startResult = {};
    // Starts succeed again, but the exit stays silent. That keeps the recovery open after
    // "connected", so the sentence in between can be checked.
    answers = false;
    tap(&other);
    h.clock().advance(1s);
    // Counted from before the first tap: one start by the reconnect button, one by this switch.
    QCOMPARE(h.core.runner->starts.size(), starts + 2);
    QVERIFY(h.core.runner->starts.last().link != tried);
    QCOMPARE(h.core.runner->starts.last().link, vless);
    QVERIFY(!now.isVisible()); // a try runs: nothing to cut short
    h.core.send(QStringLiteral("connected"));
    QCOMPARE(status.headline().text(), QStringLiteral("Восстановление"));
    QCOMPARE(status.subLabel().text(), QStringLiteral("Восстанавливаем соединение через Frankfurt · VLESS"));
    answers = true;
    // Time enough for a probe to be sent and answered. That answer, not the earlier "connected",
    // turns the headline.
    h.clock().advance(20s);
    QCOMPARE(status.headline().text(), QStringLiteral("Защищено"));
    QCOMPARE(status.subLabel().text(), QStringLiteral("Защищено через Frankfurt · VLESS"));
    // For a screen reader the end of a recovery is worded as news, while the visible sentence
    // names the location and the protocol.
    QCOMPARE(status.accessibleName(), QStringLiteral("Соединение восстановлено"));
    QVERIFY(!line.isVisible() && !now.isVisible() && !other.isVisible());
    QVERIFY(Screen::part<ConnectionFigures>(screen).isVisible());
    QCOMPARE(h.controller().engine(), EngineType::speedAwg); // the switch stays the user's
}

void MainScreenTest::figuresTickOnlyWhileTheWindowIsSeen()
{
    Shown shown;
    // Set before the engine reports, so the tunnel comes up with this device. The loopback's
    // counters change by themselves, so the checks compare the line just up to the first arrow.
    shown.h.core.runner->tunnel = TunnelInterface{QStringLiteral("lo"), {}}; // real counters
    const ConnectionFigures &figures = Screen::part<ConnectionFigures>(*shown.screen);
    QCOMPARE(figures.text(), QString());
    shown.h.core.send(QStringLiteral("connecting"));
    shown.h.core.send(QStringLiteral("connected"));
    QVERIFY2(figures.text().startsWith(QStringLiteral("00:00:00 · ↓ ")), qPrintable(figures.text()));
    shown.h.clock().advance(1000ms);
    QVERIFY(figures.text().startsWith(QStringLiteral("00:00:01 · ↓ ")));

    // Hidden: no tick is scheduled (one still running would be counted below and not
    // started again); shown again, the line is current at once and ticks.
    shown.h.window.hide();
    // After this second and the five that follow, the tunnel is 7 s old although no tick ran. The
    // line below must show that age at once, which it can because it is computed from the start
    // time.
    shown.h.clock().advance(1000ms); // a tick already due finds itself stale
    shown.h.clock().advance(5000ms);
    const int pending = shown.h.clock().pendingTimers();
    shown.h.show();
    QVERIFY(figures.text().startsWith(QStringLiteral("00:00:07")));
    QCOMPARE(shown.h.clock().pendingTimers(), pending + 1);
    shown.h.clock().advance(1000ms);
    QVERIFY(figures.text().startsWith(QStringLiteral("00:00:08")));

    // Without counters, the time alone; down, nothing.
    shown.h.core.runner->current.tunnel.reset();
    shown.h.clock().advance(1000ms);
    QCOMPARE(figures.text(), QStringLiteral("00:00:09"));
    shown.h.core.fail(engine_failures::exited(1));
    // The time belongs to the tunnel, so the line empties the moment the engine fails, without
    // waiting for a tick.
    QCOMPARE(figures.text(), QString());
}

void MainScreenTest::sharedNodesNoticeLivesWithItsTunnel()
{
    Shown shown;
    VpnController &controller = shown.h.controller();
    // Stockholm has no AWG link of its own: SPEED goes out through the subscription's.
    controller.initWithToken(QStringLiteral("key"), sample_links::vless, sample_links::awg(), std::nullopt,
                             sample_links::threeLinks());
    // The choice must be made before the connect: the notice is about a chosen location that has
    // no AWG link of its own.
    controller.selectServer(controller.servers().at(1));
    const TunnelNotice &notice = Screen::part<TunnelNotice>(*shown.screen);
    QVERIFY(!notice.isVisible());
    controller.toggle();
    shown.h.clock().advance(1s);
    shown.h.core.send(QStringLiteral("connecting"));
    shown.h.core.send(QStringLiteral("connected"));
    QVERIFY(notice.isVisible());
    QCOMPARE(notice.text(),
             QStringLiteral(
                 "SPEED: нет отдельного AWG для \"Stockholm Whitelist\". Выход через общий узел подписки."));
    QCOMPARE(notice.accessibleName(), notice.text());
    // The sentence names Amsterdam, where the traffic leaves, while the notice names the location
    // that was asked for. Together they explain each other.
    QCOMPARE(Screen::status(*shown.screen).subLabel().text(), QStringLiteral("Защищено через Amsterdam"));
    // Under the pill, whole, inside the window.
    QVERIFY(notice.geometry().top() > Screen::pill(*shown.screen).geometry().bottom());
    // heightForWidth is what the wrapped text needs at this width. A smaller height would cut off
    // its last line.
    QVERIFY(notice.height() >= notice.heightForWidth(notice.width()));
    QVERIFY(notice.geometry().bottom() < shown.screen->height());
    QVERIFY(!Screen::errorPanel(*shown.screen).isVisible());

    // Gone with a tunnel nothing brings back; an error stands in its place.
    shown.h.core.fail(engine_failures::of(EngineFailure::Kind::noTunnelRight));
    QVERIFY(!notice.isVisible());
    QVERIFY(Screen::errorPanel(*shown.screen).isVisible());
}

void MainScreenTest::blockedSaysSoWithItsWayOut_data()
{
    // The two ways into the block differ in what is left to tell. After a drop there is an error
    // to show below the pill; under lockdown nothing has failed.
    QTest::addColumn<bool>("dropped"); // the tunnel fell under the guard; else lockdown from the start
    QTest::addColumn<QSize>("window");
    QTest::newRow("the tunnel dropped") << true << QSize(420, 780);
    QTest::newRow("lockdown before any connect") << false << QSize(420, 780);
    QTest::newRow("the tunnel dropped, the smallest window") << true << QSize(360, 566);
}

void MainScreenTest::blockedSaysSoWithItsWayOut()
{
    QFETCH(bool, dropped);
    QFETCH(QSize, window);
    ScreenHarness h(window);
    // Set before the screen exists, so the screen has to read the guard's state when it is built
    // and cannot rely on being told of a change.
    if (!dropped)
        h.core.setGuard({.available = true, .holding = true, .lockdown = true});
    auto *screen = new MainScreen(*h.context);
    h.pages->replaceAll(screen);
    h.show();
    StatusSection &status = Screen::status(*screen);
    GlassTextButton &liftGuard = Screen::liftGuard(*screen);
    if (dropped) {
        h.core.send(QStringLiteral("connecting"));
        h.core.send(QStringLiteral("connected"));
        h.core.setGuard(guardHolds);
        // The guard over a live tunnel is what protection is: nothing to say of it.
        QCOMPARE(status.headline().text(), QStringLiteral("Защищено"));
        QVERIFY(!liftGuard.isVisible());
        // Nobody has signed in, so there is no link to start again with. The failure ends the
        // tunnel for good, and the guard that was holding becomes a block.
        h.core.fail(engine_failures::exited(137, QStringLiteral("killed")));
    }
    // Lets the headline finish its fade before its opacity is compared with 1.0.
    h.clock().advance(1000ms);

    QCOMPARE(status.headline().text(), QStringLiteral("Заблокировано"));
    QCOMPARE(status.headline().opacity(), 1.0);
    QCOMPARE(status.subLabel().text(), blockedSentence);
    // Whole, over two lines where one is too narrow for it.
    const CrossFadeText &sentence = status.subLabel();
    QVERIFY(sentence.height() >= sentence.heightForWidth(sentence.width()));
    // The sentence's geometry is relative to the status section, the section's is relative to its
    // parent. Adding the section's position brings both into the same coordinates.
    QVERIFY(status.geometry().contains(sentence.geometry().translated(status.pos())));
    QVERIFY(liftGuard.isVisible());
    QCOMPARE(liftGuard.text(), QStringLiteral("Отключить защиту"));
    // Why the tunnel went still shows.
    ErrorPanel &error = Screen::errorPanel(*screen);
    QCOMPARE(error.isVisible(), dropped);
    if (dropped)
        QCOMPARE(error.text(), QStringLiteral("sing-box внезапно остановился. Откройте журнал, чтобы узнать "
                                              "причину, или переподключитесь."));
    // Down the column in reading order, none over the next, all inside the window.
    QList<QWidget *> column{&status, &liftGuard, &Screen::pill(*screen)};
    if (dropped)
        column << &error;
    for (qsizetype i = 1; i < column.size(); ++i)
        QVERIFY2(column[i - 1]->geometry().bottom() < column[i]->geometry().top(),
                 qPrintable(QString::number(i)));
    QVERIFY(column.last()->geometry().bottom() < screen->height());
}

void MainScreenTest::blockedOffersReconnectAndTurningTheGuardOff()
{
    ScreenHarness h;
    h.controller().setEngine(EngineType::bunkerVless);
    h.controller().initWithToken(QStringLiteral("key"), sample_links::vless);
    // Guard and failure come before the screen, so it opens in the blocked state. The failure
    // happens with no tunnel up and is not followed by a start, as the count of one further down
    // confirms.
    h.core.setGuard(guardHolds);
    h.core.fail(engine_failures::exited(1));
    // Keyboard focus needs an active window, which this way of opening gives. The checks of
    // hasFocus and the Tab keys below depend on it.
    auto *screen = h.openActive<MainScreen>();
    auto &orb = Screen::part<ConnectionOrb>(*screen);
    GlassTextButton &liftGuard = Screen::liftGuard(*screen);
    const CrossFadeText &headline = Screen::status(*screen).headline();
    QVERIFY(liftGuard.isVisible());
    // The keyboard goes from the orb to the way out, then on to the location.
    QVERIFY(orb.hasFocus());
    QTest::keyClick(&orb, Qt::Key_Tab);
    QVERIFY(liftGuard.hasFocus());
    QTest::keyClick(&liftGuard, Qt::Key_Tab);
    QVERIFY(Screen::pill(*screen).hasFocus());

    // The orb reconnects: the block is the guard's until the tunnel is up.
    tap(&orb);
    h.clock().advance(1s);
    QCOMPARE(h.core.runner->starts.size(), 1);
    // The guard is still holding, but with a connect under way the headline follows the connect,
    // and the button to lift the guard goes.
    QCOMPARE(headline.text(), QStringLiteral("Соединение"));
    QVERIFY(!liftGuard.isVisible());
    // A failure no other try mends: blocked again.
    h.core.fail(engine_failures::of(EngineFailure::Kind::noTunnelRight));
    QCOMPARE(headline.text(), QStringLiteral("Заблокировано"));

    // Turning the guard off: the service lifts it, and the screen is at rest again.
    h.core.runner->calls.clear();
    // Calls and taps so far belong to the reconnect. Cleared, the exact lists below show that
    // lifting the guard costs one request and one light tap.
    h.core.haptics.taps.clear();
    tap(&liftGuard);
    VirtualClock::settle();
    QCOMPARE(h.core.runner->calls, QStringList{QStringLiteral("unblock")});
    QCOMPARE(h.core.haptics.taps, QStringList{QStringLiteral("light")});
    QCOMPARE(headline.text(), QStringLiteral("Готов"));
    QVERIFY(!liftGuard.isVisible());

    // A refusal leaves the block as it is and says why, from the keyboard too.
    h.core.setGuard(guardHolds);
    // Set before the key is pressed, so the next request to lift the guard comes back refused.
    h.core.runner->guardResult =
        engine_failures::of(EngineFailure::Kind::refused, QStringLiteral("not yours"));
    liftGuard.setFocus();
    QTest::keyClick(&liftGuard, Qt::Key_Space);
    VirtualClock::settle();
    // The earlier unblock is still in the list, so the second entry is the refused one: the
    // request was made and not held back.
    QCOMPARE(h.core.runner->calls.size(), 2);
    QCOMPARE(headline.text(), QStringLiteral("Заблокировано"));
    QCOMPARE(Screen::errorPanel(*screen).text(),
             QStringLiteral("Служба Lumiva VPN отклонила запрос. Переподключитесь; если не выйдет, "
                            "переустановите Lumiva VPN."));
    // The panel's sentence tells the user what to do, while the reason given by the service is
    // kept in the detail.
    QCOMPARE(Screen::errorPanel(*screen).detail(),
             QStringLiteral("Служба Lumiva VPN отклонила запрос: not yours"));
}

void MainScreenTest::errorPanelSaysWhatToDoAndTellsTheDetailOnDemand()
{
    // One way to fail and what the panel must make of it. `fail` brings the error about, `done`
    // checks what the panel's button led to, and `what` names the case when a check breaks.
    struct Case {
        const char *what;
        std::function<void(ScreenHarness &)> fail;
        QString sentence;
        QString action;
        QString detail;
        // What the action leaves on the screen.
        std::function<bool(ScreenHarness &, MainScreen &)> done;
    };
    // With a link to connect through, reconnecting can get as far as connecting. The case that
    // must have no link leaves this out.
    const auto signedIn = [](ScreenHarness &h) {
        h.controller().initWithToken(QStringLiteral("KEY"), sample_links::vless);
    };
    const std::vector<Case> cases{
        {"the engine ended: its log",
         [&](ScreenHarness &h) {
             signedIn(h);
             h.core.fail(engine_failures::exited(1, QStringLiteral("add route 0: file exists")));
         },
         QStringLiteral("sing-box внезапно остановился. Откройте журнал, чтобы узнать "
                        "причину, или переподключитесь."),
         QStringLiteral("Открыть журнал"),
         QStringLiteral("sing-box exited (code 1): add route 0: file exists"),
         [](ScreenHarness &, MainScreen &screen) { return screen.findChild<LogDialog *>() != nullptr; }},
        {"nothing to connect with: again", [](ScreenHarness &h) { h.controller().connect(); },
         QStringLiteral("Для выбранного протокола нет подключения. Смените протокол или переподключитесь, "
                        "чтобы получить список локаций заново."),
         QStringLiteral("Переподключить"),
         QStringLiteral(
             "No VPN link for engine EngineType.speedAwg (vless=false awg=false hy2=false selected=false)"),
         // Tried again, and said again: still nothing to connect with.
         [](ScreenHarness &h, MainScreen &screen) {
             // The picture is the same before and after the tap, since there is still no link.
             // What matters is that the screen does not hang in connecting or lose its message.
             return h.controller().status() == VpnStatus::disconnected &&
                    h.controller().lastError().kind == ConnectionError::Kind::noLink &&
                    Screen::errorPanel(screen).isVisible();
         }},
        {"the service went away: again",
         [&](ScreenHarness &h) {
             signedIn(h);
             h.core.fail(engine_failures::of(EngineFailure::Kind::serviceGone, QStringLiteral("EOF")));
         },
         QStringLiteral(
             "Связь со службой Lumiva VPN потеряна, туннель закрыт. Переподключитесь; если не выйдет, "
             "перезапустите службу Lumiva VPN."),
         QStringLiteral("Переподключить"),
         QStringLiteral("Связь со службой Lumiva VPN потеряна, туннель закрыт"),
         [](ScreenHarness &h, MainScreen &) { return h.controller().status() == VpnStatus::connecting; }},
    };
    for (const Case &c : cases) {
        // A new screen for each case, so an open dialog or a running connect does not reach the
        // next one.
        Shown shown;
        c.fail(shown.h);
        VirtualClock::settle();
        ErrorPanel &panel = Screen::errorPanel(*shown.screen);
        QVERIFY2(panel.isVisible(), c.what);
        QCOMPARE(panel.text(), c.sentence);
        QCOMPARE(panel.accessibleName(), c.sentence);
        QCOMPARE(panel.detail(), c.detail);
        QCOMPARE(panel.actionButton().accessibleName(), c.action);
        // The developer's account waits under "Подробнее", and the column makes room for it.
        QVERIFY2(!panel.detailShown() && panel.detailButton().isVisible(), c.what);
        QCOMPARE(panel.detailButton().accessibleName(), QStringLiteral("Подробнее"));
        // The height with the detail closed is kept to prove two things: opening makes the panel
        // taller, and closing brings back exactly the same height.
        const int closedHeight = panel.height();
        tap(&panel.detailButton());
        QVERIFY2(panel.detailShown() && panel.height() > closedHeight, c.what);
        // The column gives the panel all the height its text needs at this width, with the detail
        // open too.
        QCOMPARE(panel.height(), panel.heightForWidth(panel.width()));
        QCOMPARE(panel.accessibleName(), c.sentence);
        tap(&panel.detailButton());
        QVERIFY2(!panel.detailShown() && panel.height() == closedHeight, c.what);

        // Tapped with the detail closed again, as most users would find it. The second that
        // follows lets a start or the dialog come in before `done` looks.
        tap(&panel.actionButton());
        VirtualClock::settle();
        shown.h.clock().advance(1s);
        QVERIFY2(c.done(shown.h, *shown.screen), c.what);
    }
}

void MainScreenTest::headlineFadesToItsOpacity()
{
    Shown shown;
    CrossFadeText &headline = Screen::status(*shown.screen).headline();
    // At rest the headline is half transparent; any other state brings it to full opacity.
    QCOMPARE(headline.opacity(), 0.5);
    shown.h.core.send(QStringLiteral("connecting"));
    QVERIFY(headline.isAnimating()); // the old word leaves as the new one rises
    // Halfway through the fade the opacity has to lie strictly between its ends, which a jump at
    // either end would fail.
    shown.h.clock().advance(300ms);
    QVERIFY(headline.opacity() > 0.5 && headline.opacity() < 1.0);
    shown.h.clock().advance(320ms); // 600 ms and the frame that ends it
    QCOMPARE(headline.opacity(), 1.0);
    QVERIFY(!headline.isAnimating());
    // Nobody has signed in, so the failure leads back to rest and not into a recovery. The fade
    // has to run the other way in the same time.
    shown.h.core.fail(engine_failures::exited(1));
    shown.h.clock().advance(620ms);
    QCOMPARE(headline.opacity(), 0.5);
    QCOMPARE(headline.text(), QStringLiteral("Готов"));
}

void MainScreenTest::latencyCountsToTheNewValue()
{
    Shown shown;
    const ServerPill &pill = Screen::pill(*shown.screen);
    // The controller is given a whole new location each time. The pill must see that just the
    // latency differs and count from the old number to the new one.
    const auto select = [&shown](Latency latency) { shown.h.controller().selectServer(located(latency)); };
    select(Latency());
    QCOMPARE(pill.latencyText(), QStringLiteral("—")); // nothing measured yet
    select(Latency::measured(21));
    QCOMPARE(pill.latencyText(), QStringLiteral("21 ms")); // nothing to count from
    select(Latency::measured(121));
    // No time has passed, so the count still stands at its starting value. Showing 121 already
    // would mean a jump.
    QCOMPARE(pill.latencyText(), QStringLiteral("21 ms"));
    shown.h.clock().advance(350ms);
    // Takes the part before the space, so "71 ms" gives 71. The bounds are strict, because either
    // end would mean that the count had not started or had already finished.
    const int midway = pill.latencyText().section(QLatin1Char(' '), 0, 0).toInt();
    QVERIFY2(midway > 21 && midway < 121, qPrintable(pill.latencyText()));
    // 720 ms in all since the selection, by which time the count has arrived.
    shown.h.clock().advance(370ms);
    QCOMPARE(pill.latencyText(), QStringLiteral("121 ms"));
    select(Latency::unanswered());
    QCOMPARE(pill.latencyText(), QStringLiteral("нет ответа"));
    QVERIFY(pill.accessibleName().contains(QStringLiteral("нет ответа")));
    // The last state was no number, so there is nothing to count from and 60 is shown at once, as
    // with the first measurement.
    select(Latency::measured(60));
    QCOMPARE(pill.latencyText(), QStringLiteral("60 ms"));

    // A new screen shows its first value without counting.
    ScreenHarness other;
    // Selected before the screen exists, so the value is there when the pill is built. The clock
    // is never advanced for this screen.
    other.controller().selectServer(located(Latency::measured(77)));
    auto *fresh = new MainScreen(*other.context);
    other.pages->replaceAll(fresh);
    QCOMPARE(Screen::pill(*fresh).latencyText(), QStringLiteral("77 ms"));
}

void MainScreenTest::engineSwitchSlidesAndAsksTheController()
{
    Shown shown;
    EngineToggle &toggle = Screen::toggle(*shown.screen);
    QVERIFY(toggle.speedHalf().isSelected());
    QCOMPARE(toggle.speedHalf().textOpacity(), 1.0);
    QCOMPARE(toggle.speedHalf().textWeight(), 600);
    QCOMPARE(toggle.bunkerHalf().textOpacity(), 0.5);
    QCOMPARE(toggle.bunkerHalf().textWeight(), 400);
    // Remembered before any tap as the resting place of the highlight; the later positions are
    // measured from it.
    const qreal left = toggle.highlightRect().left();

    tap(&toggle.speedHalf()); // the chosen half: the tap, nothing else
    QCOMPARE(shown.h.core.haptics.taps, QStringList{QStringLiteral("medium")});
    QCOMPARE(shown.h.controller().engine(), EngineType::speedAwg);

    shown.h.core.haptics.taps.clear();
    tap(&toggle.bunkerHalf());
    VirtualClock::settle();
    // Only the first entry is compared, as the tap has to be felt before anything the switch sets
    // off.
    QCOMPARE(shown.h.core.haptics.taps.first(), QStringLiteral("medium"));
    QCOMPARE(shown.h.controller().engine(), EngineType::bunkerVless);
    shown.h.clock().advance(150ms);
    QVERIFY(toggle.highlightRect().left() > left);
    // The highlight has left its place but has not covered its whole way, which is one highlight
    // width to the right.
    QVERIFY(toggle.highlightRect().left() < left + toggle.highlightRect().width());
    // 320 ms in all. The highlight then lies exactly on the second half, and its fill has become
    // that of BUNKER.
    shown.h.clock().advance(170ms);
    QCOMPARE(toggle.highlightRect().left(), left + toggle.highlightRect().width());
    QCOMPARE(toggle.highlightFill(), QColor::fromRgba(0xFF0A1828));
    QVERIFY(toggle.bunkerHalf().isSelected());
    QCOMPARE(toggle.bunkerHalf().textColor(), QColor::fromRgba(0xFFB4E4FF));
    QCOMPARE(toggle.speedHalf().textOpacity(), 0.5);
}

void MainScreenTest::expiredBannerClosesThroughTheController()
{
    Shown shown;
    // A connect that finds the subscription expired.
    shown.h.core.subscription = SubResult::failure(SubStatus::expired);
    // A key without any link makes the connect ask for the subscription first, and the answer
    // prepared above is that it has expired.
    shown.h.controller().initWithToken(QStringLiteral("old-key"));
    shown.h.controller().connect();
    VirtualClock::settle();
    QVERIFY(shown.h.controller().subExpired());
    ExpiredBanner &banner = Screen::banner(*shown.screen);
    QVERIFY(banner.isVisible());
    QVERIFY(banner.geometry().bottom() < shown.screen->height());
    QVERIFY(!banner.geometry().intersects(Screen::pill(*shown.screen).geometry()));
    tap(&banner); // the body of the banner does nothing
    QVERIFY(shown.h.controller().subExpired());
    // The banner's visibility follows the controller's flag. The mark clears the flag, so a screen
    // opened later would not show the banner again for it.
    tap(&banner.closeMark());
    QVERIFY(!shown.h.controller().subExpired());
    QVERIFY(!banner.isVisible());
}

void MainScreenTest::logDialogShowsTheLogAsFetched_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << QString() << LogDialog::emptyPlaceholder();
    QTest::newRow("lines") << "INFO started\n[ERR] warn"
                           << "INFO started\n[ERR] warn";
}

void MainScreenTest::logDialogShowsTheLogAsFetched()
{
    QFETCH(QString, log);
    QFETCH(QString, shown);
    Shown main;
    // Prepared before the tap, because the log is fetched when the button is pressed.
    main.h.core.runner->logResult = log;
    tap(&Screen::logButton(*main.screen));
    VirtualClock::settle();
    QCOMPARE(main.h.core.haptics.taps, QStringList{QStringLiteral("light")});
    auto *dialog = main.screen->findChild<LogDialog *>();
    QVERIFY(dialog);
    main.h.clock().advance(300ms);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->shownText(), shown);
    // The hint is compared and not the family, since the fixed-width font that is found differs
    // between systems.
    QCOMPARE(dialog->findChild<QPlainTextEdit *>()->font().styleHint(), QFont::Monospace);
    QVERIFY(dialog->findChild<QPlainTextEdit *>()->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(dialog->findChild<QPlainTextEdit *>()->isReadOnly());

    tap(&dialog->copyButton());
    QCOMPARE(main.h.clipboard.copied, QStringList{log}); // the raw text, never the placeholder

    // The dialog keeps the log it was opened with.
    main.h.core.runner->logResult = QStringLiteral("newer");
    main.h.clock().advance(1000ms);
    QCOMPARE(dialog->shownText(), shown);
}

void MainScreenTest::logDialogClosesOnTheBarrierAndTheCloseButton()
{
    Shown main;
    tap(&Screen::logButton(*main.screen));
    VirtualClock::settle();
    main.h.clock().advance(300ms);
    auto *layer = main.screen->findChild<ModalLayer *>();
    QVERIFY(layer);
    // The spy keeps its own record of the signal, so the count can still be read after the layer
    // is gone.
    QSignalSpy closed(layer, &ModalLayer::closed);
    // Four pixels in from the corner, where the barrier is not covered by the dialog.
    tap(layer, QPoint(4, 4)); // outside the dialog, on the barrier
    // The layer leaves with an animation and goes away after it, so the search for it can come up
    // empty only then.
    main.h.settle();
    QCOMPARE(closed.size(), 1);
    QVERIFY(!main.screen->findChild<ModalLayer *>());

    tap(&Screen::logButton(*main.screen));
    VirtualClock::settle();
    main.h.clock().advance(300ms);
    auto *dialog = main.screen->findChild<LogDialog *>();
    QVERIFY(dialog);
    tap(&dialog->closeButton());
    main.h.settle();
    QVERIFY(!main.screen->findChild<LogDialog *>());
}

void MainScreenTest::serverListOpensOverTheScreenAndClosesOnAChoice()
{
    Shown main;
    // Locations alone are enough here: the pill opens its list once it has something to choose
    // from, and nothing is connected in this test.
    main.h.controller().initWithToken(QStringLiteral("key"), std::nullopt, std::nullopt, std::nullopt,
                                      sample_links::threeLinks());
    tap(&Screen::pill(*main.screen));
    QCOMPARE(main.h.core.haptics.taps, QStringList{QStringLiteral("light")});
    auto *layer = main.screen->findChild<ModalLayer *>();
    QVERIFY(layer);
    QCOMPARE(layer->geometry(), main.screen->rect());
    auto *list = layer->findChild<ServerSelectionScreen *>();
    QVERIFY(list);
    QVERIFY(!list->isVisible()); // a picture of it moves in first
    main.h.clock().advance(400ms);
    QVERIFY(list->isVisible());

    // The main screen keeps following the controller underneath.
    main.h.core.send(QStringLiteral("connecting"));
    QCOMPARE(Screen::status(*main.screen).headline().text(), QStringLiteral("Соединение"));

    QSignalSpy closed(layer, &ModalLayer::closed);
    auto *rows = list->findChild<ServerList *>();
    // The list's rows are drawn on its viewport and rowRect is in the viewport's coordinates, so
    // the tap must go there. Rows count from 0, and row 2 is the location with the id sub-2.
    tap(rows->viewport(), rows->rowRect(2).center());
    QCOMPARE(main.h.controller().selectedServer().id(), QStringLiteral("sub-2"));
    // The layer begins to close with the choice itself, but it stays in the tree until its way out
    // has run, hence the settle before the last checks.
    QVERIFY(layer->isClosing());
    main.h.settle();
    QCOMPARE(closed.size(), 1);
    QVERIFY(!main.screen->findChild<ModalLayer *>());
    QCOMPARE(main.h.pages->currentWidget(), main.screen);
}

void MainScreenTest::signOutAsksFirstAndItsNoKeepsEverything()
{
    Shown main;
    // The key goes both into the store and into the controller, as after a real sign-in, so that
    // either of them being forgotten can be noticed.
    QVERIFY(main.h.keyStore->storeAccessKey(QStringLiteral("key-1")));
    main.h.controller().initWithToken(QStringLiteral("key-1"), QStringLiteral("vless://a"));
    main.h.core.send(QStringLiteral("connecting"));
    main.h.core.send(QStringLiteral("connected"));
    // Cleared once the tunnel is up, so the empty list further down means that neither the
    // question nor its no reached the runner.
    main.h.core.runner->calls.clear();
    main.h.core.haptics.taps.clear();

    // The account's own picture, not the power symbol.
    QCOMPARE(Screen::signOutButton(*main.screen).accessibleName(), QStringLiteral("Выйти"));
    SignOutQuestion *question = askToSignOut(main.h, *main.screen);
    QVERIFY(question);
    QCOMPARE(main.h.core.haptics.taps, QStringList{QStringLiteral("light")});
    auto *layer = main.screen->findChild<ModalLayer *>();
    QCOMPARE(layer->accessibleName(), QStringLiteral("Выйти из аккаунта и отключить VPN?"));
    // The dialog role and the name go on the layer, which lets a screen reader announce the
    // question itself when it opens.
    QCOMPARE(accessibility::roleOf(*layer), std::optional(QAccessible::Dialog));
    QCOMPARE(question->cancelButton().accessibleName(), QStringLiteral("Отмена"));
    QCOMPARE(question->confirmButton().accessibleName(), QStringLiteral("Выйти"));
    // Whole, inside the window, over the screen.
    QVERIFY(main.screen->rect().contains(question->geometry()));
    QVERIFY(question->height() >= question->heightForWidth(question->width()));

    // No: nothing changes, and nothing is asked of the engine.
    tap(&question->cancelButton());
    main.h.settle();
    QVERIFY(!main.screen->findChild<ModalLayer *>());
    QCOMPARE(main.h.pages->currentWidget(), main.screen);
    QVERIFY(main.h.session->signedIn());
    QCOMPARE(main.h.controller().token(), std::optional<QString>(QStringLiteral("key-1")));
    QCOMPARE(main.h.controller().status(), VpnStatus::connected);
    QVERIFY(main.h.core.runner->calls.isEmpty());

    // A tap beside the card is a no too.
    askToSignOut(main.h, *main.screen);
    // The layer is looked up again, since the one from the first question was destroyed with it.
    tap(main.screen->findChild<ModalLayer *>(), QPoint(4, 4));
    main.h.settle();
    QVERIFY(!main.screen->findChild<ModalLayer *>());
    QVERIFY(main.h.session->signedIn());
    QVERIFY(main.h.core.runner->calls.isEmpty());
}

void MainScreenTest::signOutsYesStopsTheTunnelThenForgetsTheKey()
{
    Shown main;
    QVERIFY(main.h.keyStore->storeAccessKey(QStringLiteral("key-1")));
    main.h.controller().initWithToken(QStringLiteral("key-1"), QStringLiteral("vless://a"));
    main.h.core.send(QStringLiteral("connecting"));
    main.h.core.send(QStringLiteral("connected"));
    // Without a guard in place there would be nothing to lift, and the unblock expected at the end
    // would prove nothing.
    main.h.core.setGuard({.available = true, .holding = true});
    main.h.core.runner->calls.clear();
    // What had happened by the time the key went.
    QStringList callsWhenForgotten;
    std::optional<VpnStatus> statusWhenForgotten;
    // The handler runs at the moment the account changes and keeps a copy of the calls and the
    // status. Reading them afterwards would show the final state and not the order.
    QObject::connect(main.h.session.get(), &AccountSession::signedInChanged, [&] {
        callsWhenForgotten = main.h.core.runner->calls;
        statusWhenForgotten = main.h.controller().status();
    });

    tap(&askToSignOut(main.h, *main.screen)->confirmButton());
    VirtualClock::settle();
    // The user's disconnect first; the key stays while the tunnel closes.
    QCOMPARE(main.h.core.runner->calls, QStringList{QStringLiteral("stopProtecting")});
    QCOMPARE(main.h.controller().status(), VpnStatus::disconnecting);
    QVERIFY(main.h.keyStore->readAccessKey());
    QVERIFY(main.h.controller().token());
    QCOMPARE(main.h.pages->currentWidget(), main.screen);

    // Lets the stop complete, after which the rest follows by itself: the guard is lifted, the key
    // forgotten and the page changed.
    main.h.settle();
    QCOMPARE(statusWhenForgotten, std::optional(VpnStatus::disconnected));
    // Both requests had been made when the key went, in this order: the tunnel first, then the
    // block that would otherwise keep the machine offline.
    QCOMPARE(callsWhenForgotten, (QStringList{QStringLiteral("stopProtecting"), QStringLiteral("unblock")}));
    QVERIFY(!main.h.keyStore->readAccessKey());
    QVERIFY(!main.h.controller().token());
    QVERIFY(!main.h.controller().guard().holding);
    QVERIFY(main.h.page<AuthScreen>());
    // The sign-in page replaced the main screen and was not laid over it, so there is no page to
    // go back to.
    QCOMPARE(main.h.pages->count(), 1);
    // No tunnel is left for the sign-in page to tell of.
    QVERIFY(main.h.window.findChildren<GlassTextButton *>().isEmpty() ||
            main.h.window.findChildren<GlassTextButton *>().first()->isHidden());
}

void MainScreenTest::connectWithoutTheSubscriptionSaysSo()
{
    // A key taken while the subscription server was out of reach, and it still is: the orb's
    // connect ends with a sentence, never in silence.
    Shown main;
    QVERIFY(main.h.keyStore->storeAccessKey(QStringLiteral("oops-typo-key")));
    // A key alone, with no links, so everything the client needs has to come from the
    // subscription.
    main.h.controller().initWithToken(QStringLiteral("oops-typo-key"));
    VirtualClock::settle();
    const ServerPill &pill = Screen::pill(*main.screen);
    QCOMPARE(pill.name(), QStringLiteral("Загружаем список локаций…"));
    QVERIFY(!Screen::errorPanel(*main.screen).isVisible());

    tap(&Screen::part<ConnectionOrb>(*main.screen));
    VirtualClock::settle();
    QCOMPARE(main.h.controller().status(), VpnStatus::disconnected);
    // Without a link the runner is never asked to start. The attempt ends in the controller and
    // comes back as the sentence below.
    QVERIFY(main.h.core.runner->starts.isEmpty());
    const ErrorPanel &panel = Screen::errorPanel(*main.screen);
    QVERIFY(panel.isVisible());
    QCOMPARE(panel.text(), QStringLiteral("Сервер подписки не отвечает, список локаций не получен. "
                                          "Проверьте интернет и подключитесь ещё раз."));
    QCOMPARE(accessibility::roleOf(panel), std::optional(QAccessible::AlertMessage));
    // The pill's wording changes from loading to not received: after the failed connect nobody is
    // waiting for a list any more.
    QCOMPARE(pill.name(), QStringLiteral("Список локаций не получен"));
    QCOMPARE(Screen::status(*main.screen).subLabel().text(), QStringLiteral("Соединение не защищено"));

    // Once the server answers, the next connect goes on and the sentence goes.
    main.h.core.subscription = SubResult{
        SubStatus::active, QStringLiteral("vless://id@10.0.0.1:443"), {}, {}, sample_links::threeLinks(), {}};
    tap(&Screen::part<ConnectionOrb>(*main.screen));
    VirtualClock::settle();
    QVERIFY(!panel.isVisible());
    QCOMPARE(pill.name(), QStringLiteral("Frankfurt"));
    QCOMPARE(main.h.controller().status(), VpnStatus::connecting);
}

void MainScreenTest::noLocationIsInventedBeforeTheCatalogue()
{
    Shown main;
    const ServerPill &pill = Screen::pill(*main.screen);
    QCOMPARE(pill.name(), QStringLiteral("Загружаем список локаций…"));
    QCOMPARE(pill.country(), QString());
    QCOMPARE(pill.latencyText(), QString());
    QCOMPARE(pill.flag(), QStringLiteral("🌐"));
    QCOMPARE(pill.accessibleName(), QStringLiteral("Загружаем список локаций…"));
    QVERIFY(pill.toolTip().isEmpty());
    // Nothing to choose from yet: the list does not open.
    main.h.core.haptics.taps.clear();
    tap(&Screen::pill(*main.screen));
    main.h.settle();
    QVERIFY(!main.screen->findChild<ModalLayer *>());
    // Not even the light tap is given, so the pill does not feel like a control that did
    // something.
    QVERIFY(main.h.core.haptics.taps.isEmpty());

    // A connect through a link known before any location: named by the link, not invented.
    main.h.controller().setEngine(EngineType::bunkerVless);
    main.h.controller().initWithToken(
        QStringLiteral("key"),
        QStringLiteral(
            "vless://"
            "11111111-2222-3333-4444-555555555555@fi.example:443?security=tls&sni=fi.example#Helsinki"));
    main.h.controller().connect();
    main.h.clock().advance(1s);
    main.h.core.send(QStringLiteral("connecting"));
    main.h.core.send(QStringLiteral("connected"));
    QCOMPARE(main.h.controller().tunnelExit().server.name(), QStringLiteral("Helsinki")); // the link's remark
    QCOMPARE(Screen::status(*main.screen).subLabel().text(), QStringLiteral("Защищено через Helsinki"));
    QVERIFY(!Screen::part<TunnelNotice>(*main.screen).isVisible());
    // The tunnel has a name, but the list has still not come in. The pill stands for the list and
    // must not borrow the name from the link.
    QCOMPARE(pill.name(), QStringLiteral("Загружаем список локаций…"));
}

void MainScreenTest::clickableControlsShowTheHand()
{
    Shown main;
    MainScreen &screen = *main.screen;
    // The button that lifts the guard is hidden at this point. Its cursor is set all the same, so
    // it is right from the first moment it appears.
    const QList<QWidget *> clickable{&Screen::pill(screen),
                                     &Screen::logButton(screen),
                                     &Screen::signOutButton(screen),
                                     &Screen::liftGuard(screen),
                                     &Screen::toggle(screen).speedHalf(),
                                     &Screen::toggle(screen).bunkerHalf()};
    for (QWidget *widget : clickable)
        QCOMPARE(widget->cursor().shape(), Qt::PointingHandCursor);
}

void MainScreenTest::hugeNamesAreCutBeforeAnyLayout()
{
    // A subscription whose location name is 7 MB: laid out whole, it stalled the window for seconds.
    const QString huge = QStringLiteral("Amsterdam ") + QString(7 * 1024 * 1024, QLatin1Char('W'));
    Shown main(EngineType::bunkerVless);
    main.h.controller().initWithToken(
        QStringLiteral("key"), QStringLiteral("vless://id@203.0.113.7:443"), std::nullopt, std::nullopt,
        QList<ParsedLink>{{huge, QStringLiteral("vless://id@203.0.113.7:443#x")}});
    main.h.controller().toggle(); // the tunnel goes there, and is named by it
    main.h.clock().advance(1s);
    main.h.core.send(QStringLiteral("connecting"));
    main.h.core.send(QStringLiteral("connected"));
    QCOMPARE(main.h.controller().selectedServer().name().size(), huge.size()); // the model keeps it whole

    const ServerPill &pill = Screen::pill(*main.screen);
    // 301 leaves room for 300 characters and the ellipsis that marks the cut. The start has to be
    // the name's own, so the cut is at the end.
    QVERIFY2(pill.name().size() <= 301, qPrintable(QString::number(pill.name().size())));
    QVERIFY(pill.name().startsWith(QStringLiteral("Amsterdam WWW")));
    QVERIFY(pill.name().endsWith(QChar(0x2026)));
    // The accessible name may hold more than the location, so its limit is wider, but the name in
    // it has to be cut as well.
    QVERIFY(pill.accessibleName().size() < 400);
    const QString subLabel = Screen::status(*main.screen).subLabel().text();
    QVERIFY2(subLabel.size() <= 301, qPrintable(QString::number(subLabel.size())));
    // The limit holds for the whole sentence with its opening words, not for the name inside it.
    QVERIFY(subLabel.startsWith(QStringLiteral("Защищено через Amsterdam WWW")));
    QVERIFY(Screen::part<ConnectionOrb>(*main.screen).accessibleDescription().size() <= 301);
    // And it paints in one piece.
    QImage frame(main.h.window.size(), QImage::Format_ARGB32_Premultiplied);
    // render lays out and paints the window into the image before it returns, so a stall in either
    // would be felt here.
    main.h.window.render(&frame);
}

void MainScreenTest::idleScreenCostsNothing()
{
    Shown main;
    // Lets the opening animations run out first. Their last frames would otherwise be counted as
    // paints of the idle screen.
    main.h.settle();
    PaintCounter counter(main.h.window);
    main.h.clock().advance(5000ms);
    // Disconnected, the orb stands still, so no animation is registered with the clock and nothing
    // asks for a repaint.
    QVERIFY(!main.h.clock().hasActiveTickers());
    QCOMPARE(counter.paints, 0);
}

void MainScreenTest::unseenWindowWakesNothingWhileConnected_data()
{
    QTest::addColumn<Unseen>("how");
    QTest::newRow("hidden into the tray") << Unseen::hidden;
    QTest::newRow("minimised") << Unseen::minimised;
    QTest::newRow("covered (not exposed)") << Unseen::covered;
}

void MainScreenTest::unseenWindowWakesNothingWhileConnected()
{
    QFETCH(Unseen, how);
    Shown main;
    main.h.core.send(QStringLiteral("connecting"));
    main.h.core.send(QStringLiteral("connected"));
    main.h.settle();
    // The starting point has to be a window that really animates, or the zero frames found later
    // would prove nothing.
    QVERIFY(main.h.clock().framesRunning()); // the orb breathes

    QWindow &handle = *main.h.window.windowHandle();
    switch (how) {
    case Unseen::hidden: main.h.window.hide(); break;
    case Unseen::minimised: main.h.window.showMinimized(); break;
    case Unseen::covered: {
        // What the platform sends a window that another one covers entirely.
        QExposeEvent covered{QRegion()};
        QCoreApplication::sendEvent(&handle, &covered);
        break;
    }
    }
    QCoreApplication::processEvents();
    // Created after the change has been processed, so paints made on the way out of sight are not
    // counted.
    PaintCounter counter(main.h.window);
    const int framesBefore = main.h.clock().framesDelivered();
    main.h.clock().advance(2000ms);
    QVERIFY(main.h.clock().hasActiveTickers()); // the breath keeps its time...
    QVERIFY(!main.h.clock().framesRunning());   // ...but no frame is due
    QCOMPARE(main.h.clock().framesDelivered(), framesBefore);
    QCOMPARE(counter.paints, 0);

    switch (how) {
    case Unseen::hidden:
    case Unseen::minimised:
        main.h.window.showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(&main.h.window));
        break;
    case Unseen::covered: {
        // A region of the full window size tells it that it can be seen again, the counterpart of
        // the empty one above.
        QExposeEvent uncovered{QRegion(QRect(QPoint(), handle.size()))};
        QCoreApplication::sendEvent(&handle, &uncovered);
        break;
    }
    }
    // Read after the window is back, so frames delivered while it was coming up are left out of
    // the comparison.
    const int framesShown = main.h.clock().framesDelivered();
    main.h.clock().advance(100ms);
    // Five frames in 100 ms is one every 20 ms, enough to show that the breathing runs again
    // without tying the test to an exact rate.
    QVERIFY(main.h.clock().framesDelivered() - framesShown >= 5);
    // The counter stood at 0 before the window came back, so whatever it holds now was painted
    // after that.
    QVERIFY(counter.paints > 0);
}

QTEST_MAIN(MainScreenTest)
#include "main_screen_test.moc"
