// The controller's state machine, commands and idle cost, against the scripted runner.
#include "controller_harness.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// Drives the controller the way the runner would: each step is one of the harness's
// engine states ("connecting", "connected", "disconnected") or "exited N WORDS", a failure.
// Then lets delayed reports go out and forgets what the steps reported and notified.
void tell(ControllerHarness &h, const QString &step)
{
    if (!step.startsWith(QLatin1String("exited "))) {
        h.send(step);
        return;
    }
    const QStringList words = step.split(u' ');
    h.fail(engine_failures::exited(words.at(1).toInt(), words.mid(2).join(u' ')));
}

void reach(ControllerHarness &h, const QStringList &steps)
{
    for (const QString &step : steps)
        tell(h, step);
    h.clock.advance(5s); // a "connected" report waits 4 s for the log
    h.reports.clear();
    h.runner->calls.clear();
    h.notifications.clear();
}

} // namespace

Q_DECLARE_METATYPE(VpnStatus)

class VpnControllerTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithThePlaceholderAndNothingMoving();
    void canConnectWithAKey();
    void engineStates_data();
    void engineStates();
    void connectedTwiceChangesNothing();
    void setEngineSameEngineDoesNothing();
    void setEngineWhileLiveReconnects_data();
    void setEngineWhileLiveReconnects();
    void setEngineWhileDisconnectedOnlyRecords();
    void toggleCancelsAConnectingAttempt();
    void toggleWhileDisconnectingDoesNothing();
    void selectServerWithUnknownIdStillSelects();
    void invalidateTokenForgetsQuietly();
    void initWithTokenFetchesInTheBackground();
    void aRefusedKeyNotYetAcceptedIsTold();
    void backgroundFetchForAnOldKeyIsDropped();
    void statusWordingFollowsTheStatus();
    void fetchSingBoxLogNeverFails();
    void pulseTicksOnlyWhileBusy();
    void destructionStopsEverythingButTheTunnel();
};

void VpnControllerTest::startsWithThePlaceholderAndNothingMoving()
{
    ControllerHarness h;
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
    QCOMPARE(h.ctrl().engine(), EngineType::speedAwg);
    QCOMPARE(h.ctrl().servers().size(), 1);
    // The placeholder is no location: no name, no place, no latency, no link.
    const ServerNode &placeholder = h.ctrl().selectedServer();
    QVERIFY(placeholder.isPlaceholder());
    QCOMPARE(placeholder.title(), QString());
    QCOMPARE(placeholder.code(), QString());
    QCOMPARE(placeholder.latency(), Latency());
    QVERIFY(!placeholder.vlessLink() && !placeholder.awgLink());
    QVERIFY(!h.model().hasCatalogue());
    h.clock.advance(60s);
    QCOMPARE(h.clock.framesDelivered(), 0);
    QCOMPARE(h.model().pulse().value(), 0.0);
}

void VpnControllerTest::engineStates_data()
{
    QTest::addColumn<QStringList>("before"); // what the runner told, leading to `from`
    QTest::addColumn<VpnStatus>("from");
    QTest::addColumn<QString>("step");
    QTest::addColumn<VpnStatus>("to");
    QTest::addColumn<QString>("errorAfter"); // empty: none
    QTest::addColumn<QString>("reported");   // the report's state; empty: none
    QTest::addColumn<bool>("notified");

    using S = VpnStatus;
    const QString none;
    const QString old = QStringLiteral("sing-box exited (code 1): old");
    const QString boom = QStringLiteral("sing-box exited (code 1): boom");
    const QStringList up{"connected"};
    const QStringList building{"connecting"};
    const QStringList failed{"exited 1 old"};
    QTest::newRow("running from disconnected")
        << failed << S::disconnected << "connected" << S::connected << none << "connected" << true;
    QTest::newRow("running from connecting")
        << building << S::connecting << "connected" << S::connected << none << "connected" << true;
    QTest::newRow("running again") << up << S::connected << "connected" << S::connected << none << none
                                   << false;
    QTest::newRow("starting from disconnected")
        << failed << S::disconnected << "connecting" << S::connecting << none << none << true;
    QTest::newRow("starting from connected")
        << up << S::connected << "connecting" << S::connecting << none << none << true;
    // The previous engine's stop, while a connect runs.
    QTest::newRow("idle while connecting ignored")
        << building << S::connecting << "disconnected" << S::connecting << none << none << false;
    QTest::newRow("idle from connected: stopped by another hand")
        << up << S::connected << "disconnected" << S::disconnected << none << "disconnected" << true;
    QTest::newRow("idle again") << QStringList{} << S::disconnected << "disconnected" << S::disconnected
                                << none << none << false;
    QTest::newRow("failure while connecting")
        << building << S::connecting << "exited 1 boom" << S::disconnected << boom << "error:" + boom << true;
    QTest::newRow("failure while connected")
        << up << S::connected << "exited 1 boom" << S::disconnected << boom << "error:" + boom << true;
    QTest::newRow("new failure while disconnected")
        << failed << S::disconnected << "exited 1 boom" << S::disconnected << boom << none << true;
    QTest::newRow("same failure while disconnected")
        << failed << S::disconnected << "exited 1 old" << S::disconnected << old << none << false;
}

void VpnControllerTest::engineStates()
{
    QFETCH(QStringList, before);
    QFETCH(VpnStatus, from);
    QFETCH(QString, step);
    QFETCH(VpnStatus, to);
    QFETCH(QString, errorAfter);
    QFETCH(QString, reported);
    QFETCH(bool, notified);

    ControllerHarness h;
    reach(h, before);
    QCOMPARE(h.ctrl().status(), from);
    tell(h, step);
    QCOMPARE(h.ctrl().status(), to);
    QCOMPARE(h.ctrl().lastError().text(), errorAfter);
    QCOMPARE(!h.notifications.isEmpty(), notified);
    h.clock.advance(5s); // a "connected" report waits 4 s for the log
    QCOMPARE(h.reports.size(), reported.isEmpty() ? 0 : 1);
    if (!reported.isEmpty())
        QCOMPARE(h.reports.first().first().second, reported);
}

void VpnControllerTest::connectedTwiceChangesNothing()
{
    ControllerHarness h;
    h.send(QStringLiteral("connected"));
    QCOMPARE(h.haptics.taps, QStringList{QStringLiteral("heavy")});
    QVERIFY(h.model().pulse().isAnimating());
    QVERIFY(h.model().ripple().isAnimating());
    h.clock.advance(450ms);
    const double ripple = h.model().ripple().value();
    QVERIFY(ripple > 0.0);
    h.notifications.clear();
    h.send(QStringLiteral("connected"));
    QCOMPARE(h.model().ripple().value(), ripple); // the ripple does not start over
    QCOMPARE(h.haptics.taps.size(), 1);
    QVERIFY(h.notifications.isEmpty());
}

void VpnControllerTest::setEngineSameEngineDoesNothing()
{
    ControllerHarness h;
    h.model().setEngine(EngineType::speedAwg);
    VirtualClock::settle();
    QVERIFY(h.haptics.taps.isEmpty());
    QVERIFY(h.notifications.isEmpty());
    QVERIFY(h.runner->calls.isEmpty());
}

void VpnControllerTest::setEngineWhileLiveReconnects_data()
{
    QTest::addColumn<bool>("up"); // else the first connect still waits in its pause
    QTest::addColumn<bool>("stopNeverEnds");
    QTest::addColumn<bool>("reconnects");
    QTest::newRow("connected") << true << false << true;
    QTest::newRow("connecting") << false << false << true;
    // The first attempt wakes from its pause while the switch still waits for the stop.
    QTest::newRow("connecting, the stop never ends") << false << true << false;
}

void VpnControllerTest::setEngineWhileLiveReconnects()
{
    QFETCH(bool, up);
    QFETCH(bool, stopNeverEnds);
    QFETCH(bool, reconnects);

    ControllerHarness h;
    h.ctrl().initWithToken(QStringLiteral("KEY"), sample_links::vless, sample_links::awg());
    h.ctrl().connect();
    VirtualClock::settle();
    if (up) {
        h.clock.advance(300ms);
        h.send(QStringLiteral("connecting"));
        h.send(QStringLiteral("connected"));
    }
    h.runner->stopNeverCompletes = stopNeverEnds;
    h.runner->calls.clear();
    h.runner->starts.clear();
    h.notifications.clear();
    h.haptics.taps.clear();

    h.model().setEngine(EngineType::bunkerVless);
    VirtualClock::settle();
    QCOMPARE(h.haptics.taps.first(), QStringLiteral("light"));
    // Another engine is no word to lift the guard: it holds through the switch.
    QCOMPARE(h.runner->calls.first(), QStringLiteral("stop"));
    h.clock.advance(1s);

    if (!reconnects) {
        QCOMPARE(h.ctrl().engine(), EngineType::speedAwg);
        QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
        QCOMPARE(h.notifications, QStringList{QStringLiteral("statusChanged")});
        QVERIFY(h.runner->starts.isEmpty());
        return;
    }
    QCOMPARE(h.ctrl().engine(), EngineType::bunkerVless);
    // Only the new attempt reached the runner, with the new engine's link; an
    // interrupted first attempt stopped at its next check.
    QCOMPARE(h.runner->starts.size(), 1);
    QCOMPARE(h.runner->starts.first().link, sample_links::vless);
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting);
    QVERIFY(h.notifications.contains(QStringLiteral("engineChanged")));
}

void VpnControllerTest::setEngineWhileDisconnectedOnlyRecords()
{
    ControllerHarness h;
    h.ctrl().setEngine(EngineType::bunkerVless);
    VirtualClock::settle();
    QCOMPARE(h.ctrl().engine(), EngineType::bunkerVless);
    QCOMPARE(h.notifications, QStringList{QStringLiteral("engineChanged")});
    QVERIFY(h.runner->calls.isEmpty());
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
}

void VpnControllerTest::toggleCancelsAConnectingAttempt()
{
    ControllerHarness h;
    reach(h, {"connecting"});
    QVERIFY(h.model().pulse().isAnimating());
    h.haptics.taps.clear();
    h.model().toggle();
    VirtualClock::settle();
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
    // The user's cancel: the guard goes too.
    QCOMPARE(h.runner->calls, QStringList{QStringLiteral("stopProtecting")});
    QCOMPARE(h.haptics.taps, QStringList{QStringLiteral("medium")});
    QVERIFY(!h.model().pulse().isAnimating());
    QVERIFY(!h.ctrl().lastError());
    QCOMPARE(h.notifications, QStringList{QStringLiteral("statusChanged")});
}

void VpnControllerTest::toggleWhileDisconnectingDoesNothing()
{
    ControllerHarness h;
    reach(h, {"connected"});
    h.runner->stopNeverCompletes = true;
    h.ctrl().disconnect();
    VirtualClock::settle();
    h.runner->calls.clear();
    h.notifications.clear();
    h.ctrl().toggle();
    VirtualClock::settle();
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnecting);
    QVERIFY(h.runner->calls.isEmpty());
    QVERIFY(h.notifications.isEmpty());
}

void VpnControllerTest::selectServerWithUnknownIdStillSelects()
{
    ControllerHarness h;
    const ServerNode stranger(QStringLiteral("zz"), QStringLiteral("ZZ"), QStringLiteral("Nowhere"), {},
                              ServerTier::main, Latency::unanswered(), {}, {}, {});
    h.ctrl().selectServer(stranger);
    QCOMPARE(h.ctrl().selectedServer().id(), QStringLiteral("zz"));
    QCOMPARE(h.ctrl().servers().size(), 1);
    QVERIFY(h.ctrl().servers().first().isPlaceholder());
    QCOMPARE(h.notifications,
             (QStringList{QStringLiteral("selectedServerChanged"), QStringLiteral("serversChanged")}));

    const ServerNode faster = ServerNode::placeholder().withLatency(Latency::measured(200));
    h.ctrl().selectServer(faster);
    QCOMPARE(h.ctrl().servers().first().latency().ms(), 200);
}

void VpnControllerTest::invalidateTokenForgetsQuietly()
{
    ControllerHarness h;
    // The expiry banner goes with the key.
    h.subscription = SubResult::failure(SubStatus::expired);
    h.ctrl().initWithToken(QStringLiteral("KEY"));
    h.ctrl().connect();
    VirtualClock::settle();
    QVERIFY(h.ctrl().subExpired());
    h.notifications.clear();
    h.ctrl().invalidateToken();
    QVERIFY(!h.ctrl().token());
    QVERIFY(!h.ctrl().subExpired());
    QCOMPARE(h.notifications, QStringList{QStringLiteral("subExpiredChanged")}); // nothing else

    // A connect waiting in its pause stops at its next check; the status is left alone.
    h.ctrl().setEngine(EngineType::bunkerVless);
    h.ctrl().initWithToken(QStringLiteral("KEY"), sample_links::vless, sample_links::awg(),
                           QStringLiteral("hysteria2://p@h:443"));
    h.ctrl().connect();
    VirtualClock::settle();
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting);
    h.notifications.clear();
    h.ctrl().invalidateToken();
    QVERIFY(!h.ctrl().token());
    QVERIFY(!h.ctrl().vlessLink());
    QVERIFY(!h.ctrl().awgLink());
    QVERIFY(!h.ctrl().hysteriaLink());
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting);
    QVERIFY(h.notifications.isEmpty());
    h.clock.advance(30s);
    QVERIFY(h.runner->starts.isEmpty());
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting); // no guard was armed for it

    // An engine switch waiting for the old engine to stop: a sign-out meanwhile has the last
    // word, and no connect comes of the switch.
    // A catalogue's own links would carry a connect without a key.
    h.ctrl().initWithToken(QStringLiteral("KEY"), sample_links::vless, sample_links::awg(), std::nullopt,
                           QList<ParsedLink>{{QStringLiteral("Frankfurt"), sample_links::vless},
                                             {QStringLiteral("Frankfurt"), sample_links::awg()}});
    h.ctrl().connect();
    h.clock.advance(1s);
    h.send(QStringLiteral("connected"));
    h.runner->holdStops = true;
    h.ctrl().setEngine(EngineType::speedAwg);
    VirtualClock::settle();
    const qsizetype starts = h.runner->starts.size();
    h.ctrl().invalidateToken();
    h.runner->stopGate.resumeAll(true);
    h.clock.advance(30s);
    QCOMPARE(h.runner->starts.size(), starts);
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
}

// Nothing to go on before a sign-in or after the key is given up; a key alone (to fetch with) is enough.
void VpnControllerTest::canConnectWithAKey()
{
    ControllerHarness h;
    QVERIFY(!h.ctrl().canConnect());
    h.ctrl().initWithToken(QStringLiteral("KEY"));
    QVERIFY(h.ctrl().canConnect());

    h.ctrl().invalidateToken(); // the key and the links it brought go
    QVERIFY(!h.ctrl().canConnect());
}

void VpnControllerTest::initWithTokenFetchesInTheBackground()
{
    ControllerHarness h;
    h.subscription = SubResult{SubStatus::active,
                               QStringLiteral("vless://u@h:443"),
                               std::nullopt,
                               QStringLiteral("hysteria2://p@h:443"),
                               {},
                               std::nullopt};
    h.ctrl().initWithToken(QStringLiteral("KEY"));
    VirtualClock::settle();
    QCOMPARE(h.fetchedKeys, QStringList{QStringLiteral("KEY")});
    QCOMPARE(*h.ctrl().vlessLink(), QStringLiteral("vless://u@h:443"));
    QCOMPARE(*h.ctrl().hysteriaLink(), QStringLiteral("hysteria2://p@h:443"));
    QVERIFY(h.ctrl().selectedServer().isPlaceholder());
}

void VpnControllerTest::aRefusedKeyNotYetAcceptedIsTold()
{
    ControllerHarness h;
    h.subscription = SubResult::failure(SubStatus::invalid, QStringLiteral("h:443 → HTTP 404"));
    // The start's fetch for a stored key, which this run has not seen accepted.
    h.ctrl().initWithToken(QStringLiteral("KEY"));
    VirtualClock::settle();
    QCOMPARE(h.ctrl().subscriptionProblem(),
             (SubscriptionProblem{SubscriptionProblem::Kind::refused, QStringLiteral("h:443 → HTTP 404")}));
    QVERIFY(h.ctrl().subscriptionProblem().text().contains(QStringLiteral("ключ не принят")));
    // Another key starts afresh; a network error at the start is no news.
    h.subscription = SubResult::failure(SubStatus::networkError, QStringLiteral("offline"));
    h.ctrl().initWithToken(QStringLiteral("OTHER"));
    VirtualClock::settle();
    QVERIFY(!h.ctrl().subscriptionProblem());

    // At a connect the status comes first, then the reason: a listener reads it over.
    h.subscription = SubResult::failure(SubStatus::invalid, QStringLiteral("h:443 → HTTP 404"));
    h.notifications.clear();
    h.ctrl().connect();
    VirtualClock::settle();
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
    QCOMPARE(h.notifications.mid(h.notifications.size() - 2),
             (QStringList{QStringLiteral("statusChanged"), QStringLiteral("subscriptionProblemChanged")}));
    QCOMPARE(h.ctrl().subscriptionProblem().kind, SubscriptionProblem::Kind::refused);
    // The user's sign-out forgets it with the key.
    h.ctrl().invalidateToken();
    QVERIFY(!h.ctrl().subscriptionProblem());
}

void VpnControllerTest::backgroundFetchForAnOldKeyIsDropped()
{
    ControllerHarness h;
    h.subscription = SubResult{SubStatus::active, QStringLiteral("vless://u@h:443"), {}, {}, {}, {}};
    // A key signed out before its fetch answers: the answer is dropped.
    h.ctrl().initWithToken(QStringLiteral("OLD"));
    h.ctrl().invalidateToken();
    VirtualClock::settle();
    QVERIFY(!h.ctrl().vlessLink());
    // A failed fetch changes nothing and shows nothing.
    h.subscription = SubResult::failure(SubStatus::invalid, QStringLiteral("x"));
    h.ctrl().initWithToken(QStringLiteral("NEW"), std::nullopt, QStringLiteral("awg://kept"));
    VirtualClock::settle();
    QCOMPARE(*h.ctrl().awgLink(), QStringLiteral("awg://kept"));
    QVERIFY(h.notifications.isEmpty());
}

// The screen's line and the tray's tooltip say the status each in its own words.
void VpnControllerTest::statusWordingFollowsTheStatus()
{
    ControllerHarness h;
    struct Row {
        const char *step; // what the runner tells that leads to the status
        VpnStatus status;
        QString line;
        QString tooltip;
    };
    const Row rows[] = {
        {"exited 1 x", VpnStatus::disconnected, QStringLiteral("Соединение не защищено"),
         QStringLiteral("Lumiva VPN — Соединение не защищено")},
        // No catalogue: the tunnel is named by no location, none invented.
        {"connecting", VpnStatus::connecting, QStringLiteral("Загружаем список локаций…"),
         QStringLiteral("Lumiva VPN — Подключаемся…")},
        {"connected", VpnStatus::connected, QStringLiteral("Защищено"),
         QStringLiteral("Lumiva VPN — Защищено")},
    };
    for (const Row &row : rows) {
        tell(h, QString::fromLatin1(row.step));
        QCOMPARE(h.ctrl().status(), row.status);
        QCOMPARE(h.model().describe(MainScreenModel::Wording::statusLine), row.line);
        QCOMPARE(h.model().describe(MainScreenModel::Wording::trayTooltip), row.tooltip);
    }
    // Closing: the user's disconnect holds the status while the engine goes.
    h.runner->stopNeverCompletes = true;
    h.ctrl().disconnect();
    VirtualClock::settle();
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnecting);
    QCOMPARE(h.model().describe(MainScreenModel::Wording::statusLine), QStringLiteral("Закрываем туннель"));
    QCOMPARE(h.model().describe(MainScreenModel::Wording::trayTooltip),
             QStringLiteral("Lumiva VPN — Отключаемся…"));
}

void VpnControllerTest::fetchSingBoxLogNeverFails()
{
    ControllerHarness h;
    h.runner->logResult = QStringLiteral("line\n");
    QCOMPARE(QCoro::waitFor(h.ctrl().fetchSingBoxLog()), QStringLiteral("line\n"));
    h.runner->logResult = engine_failures::of(EngineFailure::Kind::serviceGone, QStringLiteral("no answer"));
    QCOMPARE(QCoro::waitFor(h.ctrl().fetchSingBoxLog()),
             QStringLiteral("getLog failed: Связь со службой Lumiva VPN потеряна, туннель закрыт"));
}

void VpnControllerTest::pulseTicksOnlyWhileBusy()
{
    ControllerHarness h;
    h.send(QStringLiteral("connecting"));
    h.clock.advance(1500ms);
    QVERIFY(h.clock.framesDelivered() > 0);
    QVERIFY(h.model().pulse().value() > 0.4 && h.model().pulse().value() < 0.6);
    h.fail(engine_failures::exited(1));
    QVERIFY(!h.clock.hasActiveTickers());
    const int frames = h.clock.framesDelivered();
    h.clock.advance(30s);
    QCOMPARE(h.clock.framesDelivered(), frames);
    QCOMPARE(h.model().pulse().value(), 0.0);
}

// The client goes away with the tunnel up: nothing of the controller or its model
// runs on, and the runner is not asked to stop.
void VpnControllerTest::destructionStopsEverythingButTheTunnel()
{
    ControllerHarness h;
    h.send(QStringLiteral("connected"));
    QStringList calls;
    QObject::connect(h.runner, &QObject::destroyed, [&] { calls = h.runner->calls; });
    h.mainModel.reset();
    h.controller.reset();
    QVERIFY(!h.clock.hasActiveTickers());
    QVERIFY(!calls.contains(QStringLiteral("stop")));
    QVERIFY(!calls.contains(QStringLiteral("stopProtecting")));
    const int reports = int(h.reports.size());
    h.clock.advance(60s); // the report of "connected" and the sweeps would come now
    QCOMPARE(h.reports.size(), reports);
}

QTEST_GUILESS_MAIN(VpnControllerTest)
#include "vpn_controller_test.moc"
