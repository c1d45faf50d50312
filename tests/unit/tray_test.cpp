// The tray: what its menu offers and names as the session and the tunnel change, what
// it says when the window first closes to it, its tooltip's figures, and the messages
// it gives by itself about the tunnel. The tray host is not needed: the menu, the
// tooltip and the messages are read where the tray would take them.
#include "screen_harness.h"

#include "app/start_connection.h"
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
    void recoveryOffersTheScreensWaysOn();
    void connectAtStartIsKept();
    void messagesComeOncePerEventAndOnlyWithTheWindowAway();
    void aDropUnderTheGuardSaysTheInternetIsCutOff();
    void aConnectFromTheTrayThatGetsNoLocationsSaysSo();
};

void TrayTest::menuOffersOnlyWhatTheSessionAllows()
{
    ScreenHarness h;
    TrayIcon tray(h.core.model(), *h.session, *h.preferences);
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
        {"signing out while it comes up: the tunnel goes first, named while it closes",
         [&] {
             TaskScope::launch(h.session->signOut());
             VirtualClock::settle();
         },
         false, QStringLiteral("Локация: Amsterdam")},
        {"signed out and the tunnel gone: the catalogue left behind names nothing",
         [&] { h.settle(); },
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
    TrayIcon tray(h.core.model(), *h.session, *h.preferences);
    h.core.runner->tunnel = TunnelInterface{QStringLiteral("lo"), {}}; // real counters: some bytes
    bool flows = true;
    h.core.tunnelFlows = [&flows] { return flows; };
    QCOMPARE(tray.toolTip(), QStringLiteral("Lumiva VPN — Соединение не защищено"));

    h.core.send(QStringLiteral("connecting"));
    h.core.send(QStringLiteral("connected"));
    // No catalogue: no location is named.
    const QString up = QStringLiteral("Lumiva VPN — Защищено\nВ сети ");
    QVERIFY2(tray.toolTip().startsWith(up + QStringLiteral("меньше минуты · ↓ ")),
             qPrintable(tray.toolTip()));
    QVERIFY(!item(tray, QStringLiteral("Локация"))); // and the menu names none either
    h.clock().advance(59s);
    QVERIFY(tray.toolTip().startsWith(up + QStringLiteral("меньше минуты")));
    h.clock().advance(1s);
    QVERIFY2(tray.toolTip().startsWith(up + QStringLiteral("1 мин · ↓ ")), qPrintable(tray.toolTip()));

    // Traffic goes out and nothing comes back: two checks find nothing.
    flows = false;
    for (quint64 sent = (1 << 20) + 800; !h.controller().trafficStalled() && sent < (2 << 20); sent += 800) {
        h.core.count(QStringLiteral("lo"), 1 << 20, sent);
        h.clock().advance(500ms);
    }
    QVERIFY2(tray.toolTip().startsWith(QStringLiteral("Lumiva VPN — Нет связи через туннель\nВ сети 1 мин")),
             qPrintable(tray.toolTip()));

    h.core.fail(engine_failures::exited(1));
    QCOMPARE(tray.toolTip(), QStringLiteral("Lumiva VPN — Соединение не защищено"));
}

void TrayTest::guardsSettingsAndWayOutFollowTheGuard()
{
    ScreenHarness h;
    TrayIcon tray(h.core.model(), *h.session, *h.preferences);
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
    // After start at login and connect at start, in this order.
    const QList<QAction *> actions = tray.menu().actions();
    const qsizetype startAtLogin = actions.indexOf(setting("Запускать при входе в систему"));
    QCOMPARE(actions.indexOf(setting("Подключаться при запуске")), startAtLogin + 1);
    QCOMPARE(actions.indexOf(allowLan), startAtLogin + 2);
    QCOMPARE(actions.indexOf(lockdown), startAtLogin + 3);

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
    TrayIcon tray(h.core.model(), *h.session, *h.preferences);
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

void TrayTest::recoveryOffersTheScreensWaysOn()
{
    ScreenHarness h;
    TrayIcon tray(h.core.model(), *h.session, *h.preferences);
    const QString vless = QStringLiteral("vless://id@10.0.0.1:443?security=tls#Frankfurt");
    const QString awg = sample_links::awg(sample_links::wgConf, QStringLiteral("Frankfurt"));
    h.controller().initWithToken(
        QStringLiteral("KEY"), vless, awg, std::nullopt,
        QList<ParsedLink>{{QStringLiteral("Frankfurt"), vless}, {QStringLiteral("Frankfurt"), awg}});
    h.controller().toggle();
    h.clock().advance(1s);
    h.core.send(QStringLiteral("connected"));
    h.clock().advance(20s);
    QVERIFY(!item(tray, QStringLiteral("Переподключить сейчас")) &&
            !item(tray, QStringLiteral("Сменить протокол")));

    // Its starts fail: the tray says it is being brought back, with no figures of a tunnel
    // that carries nothing, and offers what the screen offers, under the orb's command.
    h.core.runner->startResult = engine_failures::exited(1, QStringLiteral("network is unreachable"));
    h.core.fail(engine_failures::exited(1, QStringLiteral("boom")));
    h.clock().advance(1s);
    QVERIFY(h.controller().recovery().nextAttemptAtMs);
    QCOMPARE(tray.toolTip(), QStringLiteral("Lumiva VPN — Восстанавливаем соединение (Frankfurt)"));
    QVERIFY(item(tray, QStringLiteral("Отключить")));
    QAction *now = const_cast<QAction *>(item(tray, QStringLiteral("Переподключить сейчас")));
    QAction *other = const_cast<QAction *>(item(tray, QStringLiteral("Сменить протокол")));
    QVERIFY(now && other);
    const QList<QAction *> actions = tray.menu().actions();
    QVERIFY(actions.indexOf(now) < actions.indexOf(other));
    QVERIFY(actions.indexOf(other) <
            actions.indexOf(const_cast<QAction *>(item(tray, QStringLiteral("Локация")))));

    const qsizetype starts = h.core.runner->starts.size();
    now->trigger();
    h.clock().advance(1s);
    QCOMPARE(h.core.runner->starts.size(), starts + 1);
    h.core.runner->startResult = {};
    other->trigger();
    h.clock().advance(1s);
    QCOMPARE(h.core.runner->starts.last().link, vless);
    h.core.send(QStringLiteral("connected"));
    h.clock().advance(20s);
    QVERIFY(
        tray.toolTip().startsWith(QStringLiteral("Lumiva VPN — Защищено через Frankfurt · VLESS\nВ сети ")));
    QVERIFY(!item(tray, QStringLiteral("Переподключить сейчас")) &&
            !item(tray, QStringLiteral("Сменить протокол")));
}

void TrayTest::connectAtStartIsKept()
{
    ScreenHarness h;
    QAction *atStart = nullptr;
    {
        TrayIcon tray(h.core.model(), *h.session, *h.preferences);
        atStart = const_cast<QAction *>(item(tray, QStringLiteral("Подключаться при запуске")));
        QVERIFY(atStart && atStart->isCheckable() && !atStart->isChecked());
        atStart->trigger();
        QVERIFY(StartConnection::enabled(*h.preferences));
    }
    TrayIcon later(h.core.model(), *h.session, *h.preferences);
    atStart = const_cast<QAction *>(item(later, QStringLiteral("Подключаться при запуске")));
    QVERIFY(atStart->isChecked());
    atStart->trigger();
    QVERIFY(!StartConnection::enabled(*h.preferences));
}

void TrayTest::messagesComeOncePerEventAndOnlyWithTheWindowAway()
{
    ControllerHarness h;
    bool inFront = false;
    bool answers = true;
    h.tunnelFlows = [&answers] { return answers; };
    Told told;
    TrayNotifier notifier(
        h.model(), [&inFront] { return inFront; }, told.recorder());
    h.ctrl().initWithToken(QStringLiteral("KEY"), sample_links::vless, std::nullopt, std::nullopt,
                           sample_links::threeLinks());
    h.ctrl().setEngine(EngineType::bunkerVless);
    // Traffic goes out and nothing comes back, until the client starts another engine.
    const auto quiet = [&h] {
        const qsizetype starts = h.runner->starts.size();
        for (quint64 sent = 800; h.runner->starts.size() == starts && sent < 80000; sent += 800) {
            h.count(QStringLiteral("tun0"), 0, sent);
            h.clock.advance(500ms);
        }
    };
    const QString up = QStringLiteral("Lumiva VPN: подключено | Защищено через Frankfurt");
    const QString back =
        QStringLiteral("Lumiva VPN: связь восстановлена | Трафик снова идёт через Frankfurt.");
    const auto recovering = [](const QString &why) {
        return QStringList{QStringLiteral("Lumiva VPN: восстанавливаем соединение | ") + why +
                           QStringLiteral(".\nLumiva VPN подключится снова сам.")};
    };

    h.ctrl().toggle();
    h.clock.advance(1s);
    QVERIFY(told.taken().isEmpty()); // on the way up: nothing yet
    h.send(QStringLiteral("connected"));
    h.send(QStringLiteral("connected")); // the same state again is no new event
    QCOMPARE(told.taken(), QStringList{up});
    h.clock.advance(20s);

    // The engine dies and its restarts fail: one message as the client begins to bring the
    // tunnel back, none per try, one once it is back.
    h.runner->startResult = engine_failures::exited(1, QStringLiteral("network is unreachable"));
    h.fail(engine_failures::exited(1, QStringLiteral("boom")));
    QCOMPARE(told.taken(), recovering(QStringLiteral("sing-box внезапно остановился")));
    h.clock.advance(10s); // tries at once, after 2 s and after 5 s
    QVERIFY(h.runner->starts.size() >= 4);
    h.runner->startResult = {};
    h.clock.advance(10s);
    h.send(QStringLiteral("connected")); // its exit answers at once: back, and not "подключено"
    QCOMPARE(told.taken(), QStringList{back});

    // No traffic: told as the recovery it begins, not as "нет связи" too; its new tunnels
    // that carry nothing either are the same recovery.
    answers = false;
    quiet();
    QCOMPARE(told.taken(),
             recovering(QStringLiteral("Нет ответа от локации: трафик не проходит через туннель")));
    for (int attempt = 0; attempt < 2; ++attempt) {
        h.send(QStringLiteral("connected"));
        quiet();
    }
    QVERIFY(h.ctrl().recovery().active);
    QVERIFY(told.taken().isEmpty());
    answers = true;
    h.send(QStringLiteral("connected"));
    h.clock.advance(20s);
    QCOMPARE(told.taken(), QStringList{back});

    // The user's stop ends a recovery without a word.
    answers = false;
    quiet();
    told.taken();
    h.model().toggle();
    h.clock.advance(2s);
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
    QVERIFY(told.taken().isEmpty());

    // A drop that no try mends: why, and a click connects again.
    answers = true;
    h.ctrl().toggle();
    h.clock.advance(1s);
    h.send(QStringLiteral("connected"));
    QCOMPARE(told.taken(), QStringList{up});
    h.fail(engine_failures::of(EngineFailure::Kind::refused, QStringLiteral("not yours")));
    QCOMPARE(told.taken(), QStringList{QStringLiteral(
                               "Lumiva VPN: соединение прервано | Служба Lumiva VPN отклонила запрос. "
                               "Переподключитесь; если не выйдет, переустановите Lumiva VPN.\n"
                               "Нажмите, чтобы подключиться снова.")});
    const qsizetype starts = h.runner->starts.size();
    told.click();
    h.clock.advance(1s);
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting);
    QCOMPARE(h.runner->starts.size(), starts + 1);
    h.send(QStringLiteral("connected"));
    h.clock.advance(20s);
    told.taken();

    // A tunnel nothing brings back (the session ended under it) that goes quiet: said once,
    // and its traffic back too.
    h.ctrl().invalidateToken();
    answers = false;
    for (quint64 sent = 800; !h.ctrl().trafficStalled() && sent < 80000; sent += 800) {
        h.count(QStringLiteral("tun0"), 0, sent);
        h.clock.advance(500ms);
    }
    h.clock.advance(60s);
    QCOMPARE(told.taken(), QStringList{QStringLiteral("Lumiva VPN: нет связи через туннель | Туннель через "
                                                      "Frankfurt поднят, но трафик не идёт. Нажмите, чтобы "
                                                      "переподключиться.")});
    answers = true;
    h.clock.advance(16s);
    QCOMPARE(told.taken(), QStringList{back});

    // With the window in front, the window says it all.
    inFront = true;
    h.fail(engine_failures::exited(1));
    h.clock.advance(1s);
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
    h.clock.advance(20s);
    h.setGuard({.available = true, .holding = true});
    told.taken();
    // The engine dies under the guard, and the service refuses the next start: the recovery
    // gives up, and the message says the internet is cut off.
    h.runner->startResult = engine_failures::of(EngineFailure::Kind::refused, QStringLiteral("not yours"));
    h.fail(engine_failures::exited(137));
    h.clock.advance(1s);
    QCOMPARE(told.taken(),
             (QStringList{
                 QStringLiteral("Lumiva VPN: восстанавливаем соединение | sing-box внезапно остановился.\n"
                                "Lumiva VPN подключится снова сам."),
                 QStringLiteral("Lumiva VPN: соединение прервано | Служба Lumiva VPN отклонила запрос. "
                                "Переподключитесь; если не выйдет, переустановите Lumiva VPN.\n"
                                "Интернет заблокирован до восстановления защиты.\n"
                                "Нажмите, чтобы подключиться снова.")}));
    h.runner->startResult = {};
    told.click();
    h.clock.advance(1s);
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting);
}

void TrayTest::aConnectFromTheTrayThatGetsNoLocationsSaysSo()
{
    // The window is away: the tray's connect with the subscription out of reach still ends
    // in a word, and a click on it tries again.
    ControllerHarness h;
    Told told;
    TrayNotifier notifier(
        h.model(), [] { return false; }, told.recorder());
    h.ctrl().initWithToken(QStringLiteral("oops-typo-key"));
    VirtualClock::settle();
    QVERIFY(told.taken().isEmpty()); // the start's own fetch failing is no news
    h.model().toggle();
    VirtualClock::settle();
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
    QCOMPARE(told.taken(),
             QStringList{QStringLiteral("Lumiva VPN: не подключено | Сервер подписки не отвечает, "
                                        "список локаций не получен. Проверьте интернет и "
                                        "подключитесь ещё раз.")});
    h.fetchedKeys.clear();
    told.click();
    VirtualClock::settle();
    QCOMPARE(h.fetchedKeys, QStringList{QStringLiteral("oops-typo-key")});

    // The service refuses the key: said too, whatever the window shows then.
    h.subscription = SubResult::failure(SubStatus::invalid, QStringLiteral("HTTP 404"));
    h.model().toggle();
    VirtualClock::settle();
    const QStringList refused = told.taken();
    QCOMPARE(refused.size(), 2); // the retry's "не подключено", then this one
    QVERIFY2(
        refused.last().startsWith(QStringLiteral("Lumiva VPN: ключ не принят | Сохранённый ключ не принят")),
        qPrintable(refused.last()));
}

QTEST_MAIN(TrayTest)
#include "tray_test.moc"
