// The tray: what its menu offers and names as the session and the tunnel change, what
// it says when the window first closes to it, its tooltip's figures, and the messages
// it gives by itself about the tunnel. The tray host is not needed: the menu, the
// tooltip and the messages are read where the tray would take them.
#include "screen_harness.h"

#include "app/tray_icon.h"
#include "app/tray_notifier.h"
#include "controllers/vpn_controller.h"

#include <QAction>
#include <QTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(VpnStatus)

namespace {

// The menu's item whose text starts with `start`, as the tray would show it; none when
// it is hidden or absent.
const QAction *item(const TrayIcon &tray, const QString &start)
{
    for (const QAction *action : tray.menu().actions())
        if (action->isVisible() && action->text().startsWith(start))
            return action;
    return nullptr;
}

// Signs in through the session with `answer` from the subscription server.
void signIn(ScreenHarness &h, ScriptedResponse answer)
{
    h.server.setResponse(std::move(answer));
    const SignInOutcome outcome = QCoro::waitFor(h.session->signIn(QStringLiteral("key-1")));
    QCOMPARE(outcome.kind, SignInOutcome::Kind::active);
}

// What a notifier told, each message as "title | text", and what a click on the last does.
struct Told {
    QStringList messages;
    std::function<void()> click;

    TrayNotifier::Tell recorder()
    {
        return [this](const QString &title, const QString &text, std::function<void()> onClick) {
            messages << title + QStringLiteral(" | ") + text;
            click = std::move(onClick);
        };
    }
    // The messages told since the last look.
    QStringList taken() { return std::exchange(messages, {}); }
};

} // namespace

class TrayTest : public QObject {
    Q_OBJECT
private slots:
    void menuOffersOnlyWhatTheSessionAllows();
    void closingToTheTraySaysWhatStaysOn_data();
    void closingToTheTraySaysWhatStaysOn();
    void tooltipCarriesTheFiguresOnceAMinute();
    void guardsSettingsAndWayOutFollowTheGuard();
    void withoutTheServiceTheGuardsItemsSaySo();
    void messagesComeOncePerEventAndOnlyWithTheWindowAway();
    void aDropUnderTheGuardSaysTheInternetIsCutOff();
};

void TrayTest::menuOffersOnlyWhatTheSessionAllows()
{
    ScreenHarness h;
    TrayIcon tray(h.core.model(), *h.session);
    struct Step {
        const char *what;
        std::function<void()> act;
        bool connectOffered;
        QString location; // empty: no location line
    };
    const QList<Step> steps{
        {"never signed in", [] {}, false, {}},
        {"signed in, the subscription out of reach",
         [&] { signIn(h, ScriptedResponse::dropConnection()); },
         true,
         {}},
        {"the subscription's locations came in",
         [&] {
             h.controller().initWithToken(QStringLiteral("key-1"), std::nullopt, std::nullopt, std::nullopt,
                                          sample_links::threeLinks());
         },
         true, QStringLiteral("Локация: Frankfurt")},
        {"SPEED through the subscription's shared node: its exit is named",
         [&] {
             h.controller().initWithToken(QStringLiteral("key-1"), sample_links::vless, sample_links::awg(),
                                          std::nullopt, sample_links::threeLinks());
             h.controller().selectServer(h.controller().servers().at(2));
             h.controller().toggle();
             h.clock().advance(1s);
         },
         false, // the item cancels now
         QStringLiteral("Локация: Amsterdam")},
        {"signed out while it comes up: the tunnel is still named", [&] { h.session->signOut(); }, false,
         QStringLiteral("Локация: Amsterdam")},
        {"signed out and the tunnel gone: the catalogue left behind names nothing",
         [&] { h.core.fail(engine_failures::exited(1, QStringLiteral("boom"))); },
         false,
         {}},
    };
    for (const Step &step : steps) {
        step.act();
        const QAction *connect = item(tray, QStringLiteral("Подключить"));
        QVERIFY2(bool(connect && connect->isEnabled()) == step.connectOffered, step.what);
        const QAction *location = item(tray, QStringLiteral("Локация"));
        QVERIFY2(bool(location) == !step.location.isEmpty(), step.what);
        if (location)
            QCOMPARE(location->text(), step.location);
    }
}

void TrayTest::closingToTheTraySaysWhatStaysOn_data()
{
    QTest::addColumn<VpnStatus>("status");
    QTest::addColumn<QString>("text");
    const QString protectedText =
        QStringLiteral("Окно закрыто, а защита остаётся включённой. Нажмите на значок, чтобы вернуть окно.");
    const QString runningText = QStringLiteral(
        "Окно закрыто, а Lumiva VPN продолжает работать. Нажмите на значок, чтобы вернуть окно.");
    QTest::newRow("connected") << VpnStatus::connected << protectedText;
    QTest::newRow("connecting") << VpnStatus::connecting << protectedText;
    QTest::newRow("disconnected") << VpnStatus::disconnected << runningText;
    QTest::newRow("disconnecting") << VpnStatus::disconnecting << runningText;
}

void TrayTest::closingToTheTraySaysWhatStaysOn()
{
    QFETCH(VpnStatus, status);
    QFETCH(QString, text);
    const auto [title, said] = TrayIcon::closedToTrayMessage(status);
    QCOMPARE(title, QStringLiteral("Lumiva VPN работает в трее"));
    QCOMPARE(said, text);
}

void TrayTest::tooltipCarriesTheFiguresOnceAMinute()
{
    ScreenHarness h;
    TrayIcon tray(h.core.model(), *h.session);
    h.core.runner->tunnel = TunnelInterface{QStringLiteral("lo"), {}}; // real counters: some bytes
    bool flows = true;
    h.core.tunnelFlows = [&flows] { return flows; };
    QCOMPARE(tray.toolTip(), QStringLiteral("Lumiva VPN — Соединение не защищено"));

    h.core.send(QStringLiteral("connecting"));
    h.core.send(QStringLiteral("connected"));
    const QString up = QStringLiteral("Lumiva VPN — Защищено через Amsterdam, Netherlands\nВ сети ");
    QVERIFY2(tray.toolTip().startsWith(up + QStringLiteral("меньше минуты · ↓ ")),
             qPrintable(tray.toolTip()));
    h.clock().advance(59s);
    QVERIFY(tray.toolTip().startsWith(up + QStringLiteral("меньше минуты")));
    h.clock().advance(1s);
    QVERIFY2(tray.toolTip().startsWith(up + QStringLiteral("1 мин · ↓ ")), qPrintable(tray.toolTip()));

    flows = false;
    h.clock().advance(30s); // two checks find nothing
    QVERIFY2(tray.toolTip().startsWith(
                 QStringLiteral("Lumiva VPN — Нет связи через туннель (Amsterdam)\nВ сети 1 мин")),
             qPrintable(tray.toolTip()));

    h.core.fail(engine_failures::exited(1));
    QCOMPARE(tray.toolTip(), QStringLiteral("Lumiva VPN — Соединение не защищено"));
}

void TrayTest::guardsSettingsAndWayOutFollowTheGuard()
{
    ScreenHarness h;
    TrayIcon tray(h.core.model(), *h.session);
    h.core.setGuard({.available = true});
    auto setting = [&tray](const char *text) {
        return const_cast<QAction *>(item(tray, QString::fromUtf8(text)));
    };
    QAction *allowLan = setting("Разрешить локальную сеть");
    QAction *lockdown = setting("Блокировать интернет без VPN");
    QVERIFY(allowLan && lockdown);
    QVERIFY(allowLan->isCheckable() && allowLan->isEnabled() && !allowLan->isChecked());
    QVERIFY(lockdown->isCheckable() && lockdown->isEnabled() && !lockdown->isChecked());
    QVERIFY(!item(tray, QStringLiteral("Защита работает")));
    QVERIFY(!item(tray, QStringLiteral("Отключить защиту")));
    // Beside start at login, in this order.
    const QList<QAction *> actions = tray.menu().actions();
    const qsizetype startAtLogin = actions.indexOf(setting("Запускать при входе в систему"));
    QCOMPARE(actions.indexOf(allowLan), startAtLogin + 1);
    QCOMPARE(actions.indexOf(lockdown), startAtLogin + 2);

    // Each item asks for both settings, and shows what the service then holds.
    allowLan->trigger();
    VirtualClock::settle();
    lockdown->trigger();
    VirtualClock::settle();
    QCOMPARE(h.core.runner->guardSettings, (QList<std::pair<bool, bool>>{{true, false}, {true, true}}));
    QVERIFY(allowLan->isChecked() && lockdown->isChecked());

    // Lockdown while disconnected: the guard holds, and the tray says so and offers the way out.
    h.core.setGuard({.available = true, .holding = true, .allowLan = true, .lockdown = true});
    QCOMPARE(tray.toolTip(), QStringLiteral("Lumiva VPN — Интернет заблокирован до восстановления защиты"));
    QAction *liftGuard = const_cast<QAction *>(item(tray, QStringLiteral("Отключить защиту")));
    QVERIFY(liftGuard && liftGuard->isEnabled());
    QCOMPARE(tray.menu().actions().indexOf(liftGuard), 1); // under the orb's command, which reconnects
    liftGuard->trigger();
    VirtualClock::settle();
    QCOMPARE(h.core.runner->calls.count(QStringLiteral("unblock")), 1);
    QCOMPARE(tray.toolTip(), QStringLiteral("Lumiva VPN — Соединение не защищено"));
    QVERIFY(!item(tray, QStringLiteral("Отключить защиту")));
    QVERIFY(allowLan->isChecked() && !lockdown->isChecked());

    // A refused setting: the item goes back to what the guard holds.
    h.core.runner->guardResult =
        engine_failures::of(EngineFailure::Kind::refused, QStringLiteral("not yours"));
    allowLan->trigger();
    VirtualClock::settle();
    QCOMPARE(h.core.runner->guardSettings.last(), std::pair(false, false));
    QVERIFY(allowLan->isChecked());
    QCOMPARE(h.controller().lastError().text(),
             QStringLiteral("Служба Lumiva VPN отклонила запрос: not yours"));
}

void TrayTest::withoutTheServiceTheGuardsItemsSaySo()
{
    ScreenHarness h; // the scripted runner has no guard, as sing-box in the client's own process
    TrayIcon tray(h.core.model(), *h.session);
    for (const QString &text :
         {QStringLiteral("Разрешить локальную сеть"), QStringLiteral("Блокировать интернет без VPN")}) {
        const QAction *setting = item(tray, text);
        QVERIFY(setting && !setting->isEnabled() && !setting->isChecked());
    }
    // Once, under both.
    const QAction *why = item(tray, QStringLiteral("Защита работает только со службой Lumiva VPN"));
    QVERIFY(why && !why->isEnabled());
    QCOMPARE(tray.menu().actions().indexOf(why),
             tray.menu().actions().indexOf(item(tray, QStringLiteral("Блокировать интернет без VPN"))) + 1);
    // The service met later: the items come to life and the note goes.
    h.core.setGuard({.available = true});
    QVERIFY(item(tray, QStringLiteral("Разрешить локальную сеть"))->isEnabled());
    QVERIFY(!item(tray, QStringLiteral("Защита работает")));
}

void TrayTest::messagesComeOncePerEventAndOnlyWithTheWindowAway()
{
    ControllerHarness h;
    bool inFront = false;
    bool flows = true;
    h.tunnelFlows = [&flows] { return flows; };
    Told told;
    TrayNotifier notifier(
        h.model(), [&inFront] { return inFront; }, told.recorder());
    h.ctrl().initWithToken(QStringLiteral("KEY"), sample_links::vless, std::nullopt, std::nullopt,
                           sample_links::threeLinks());
    h.ctrl().setEngine(EngineType::bunkerVless);
    auto connectCalls = [&h] { return h.runner->starts.size(); };
    const QString stalled =
        QStringLiteral("Lumiva VPN: нет связи через туннель | Туннель через Frankfurt поднят, "
                       "но трафик не идёт. Нажмите, чтобы переподключиться.");
    const QString up = QStringLiteral("Lumiva VPN: подключено | Защищено через Frankfurt");

    h.ctrl().toggle();
    h.clock.advance(1s);
    QVERIFY(told.taken().isEmpty()); // on the way up: nothing yet
    h.send(QStringLiteral("connected"));
    h.send(QStringLiteral("connected")); // the same state again is no new event
    QCOMPARE(told.taken(), QStringList{up});

    flows = false;
    h.clock.advance(31s); // two checks find nothing
    QCOMPARE(told.taken(), QStringList{stalled});
    h.clock.advance(60s); // still nothing through: said once
    QVERIFY(told.taken().isEmpty());
    flows = true;
    h.clock.advance(16s);
    QCOMPARE(told.taken(), QStringList{QStringLiteral(
                               "Lumiva VPN: связь восстановлена | Трафик снова идёт через Frankfurt.")});

    // A click on the message about no traffic builds a new tunnel, once it is still quiet.
    flows = false;
    h.clock.advance(31s);
    QCOMPARE(told.taken(), QStringList{stalled});
    const std::function<void()> reconnect = told.click;
    const qsizetype calls = connectCalls();
    reconnect();
    h.clock.advance(1s);
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting);
    QCOMPARE(connectCalls(), calls + 1);
    reconnect(); // clicked again while it comes up: nothing more
    h.clock.advance(1s);
    QCOMPARE(connectCalls(), calls + 1);
    flows = true;
    h.send(QStringLiteral("connected"));
    QCOMPARE(told.taken(), QStringList{up}); // and no word of traffic back in between

    // The engine ends by itself: why, and a click connects again.
    h.fail(engine_failures::exited(1, QStringLiteral("boom")));
    QCOMPARE(told.taken(),
             QStringList{QStringLiteral("Lumiva VPN: соединение прервано | sing-box exited (code 1): "
                                        "boom\nНажмите, чтобы подключиться снова.")});
    told.click();
    h.clock.advance(1s);
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting);
    QCOMPARE(connectCalls(), calls + 2);

    // With the window in front, the window says it all.
    inFront = true;
    h.send(QStringLiteral("connected"));
    flows = false;
    h.clock.advance(31s);
    QVERIFY(h.ctrl().trafficStalled());
    h.send(QStringLiteral("disconnected"));
    QVERIFY(told.taken().isEmpty());
    // A stop the user asked for is no drop.
    inFront = false;
    h.ctrl().toggle();
    h.clock.advance(1s);
    h.send(QStringLiteral("connected"));
    told.taken();
    h.ctrl().toggle();
    h.clock.advance(2s);
    h.send(QStringLiteral("disconnected"));
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
    QVERIFY(told.taken().isEmpty());
}

void TrayTest::aDropUnderTheGuardSaysTheInternetIsCutOff()
{
    ControllerHarness h;
    Told told;
    TrayNotifier notifier(
        h.model(), [] { return false; }, told.recorder());
    h.ctrl().initWithToken(QStringLiteral("KEY"), sample_links::vless);
    h.ctrl().setEngine(EngineType::bunkerVless);
    h.ctrl().toggle();
    h.clock.advance(1s);
    h.send(QStringLiteral("connected"));
    h.setGuard({.available = true, .holding = true});
    told.taken();
    h.fail(engine_failures::exited(137));
    QCOMPARE(told.taken(),
             QStringList{QStringLiteral("Lumiva VPN: соединение прервано | sing-box exited (code 137)\n"
                                        "Интернет заблокирован до восстановления защиты.\n"
                                        "Нажмите, чтобы подключиться снова.")});
    told.click();
    h.clock.advance(1s);
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting);
}

QTEST_MAIN(TrayTest)
#include "tray_test.moc"
