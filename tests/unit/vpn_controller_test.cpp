// The controller's state machine, commands and idle cost, against the scripted runner.
#include "controller_harness.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// Drives the controller the way the runner would: each step is a state event, or
// "channel:" and a text for an error on the event channel itself. Then lets delayed
// reports go out and forgets what the steps reported and notified.
void reach(ControllerHarness &h, const QStringList &steps)
{
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1String("channel:")))
            h.platform->sendChannelError(step.mid(8));
        else
            h.platform->send(step);
        VirtualClock::settle();
    }
    h.clock.advance(5s); // a "connected" report waits 4 s for the log
    h.reports.clear();
    h.platform->calls.clear();
    h.notifications.clear();
}

} // namespace

Q_DECLARE_METATYPE(VpnStatus)

class VpnControllerTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithThePlaceholderAndNothingMoving();
    void canConnectWithAKey();
    void stateEvents_data();
    void stateEvents();
    void connectedTwiceChangesNothing();
    void channelErrorKeepsTheStatus();
    void setEngineSameEngineDoesNothing();
    void setEngineWhileLiveReconnects_data();
    void setEngineWhileLiveReconnects();
    void setEngineWhileDisconnectedOnlyRecords();
    void toggleCancelsAConnectingAttempt();
    void toggleWhileDisconnectingDoesNothing();
    void selectServerWithUnknownIdStillSelects();
    void invalidateTokenForgetsQuietly();
    void initWithTokenFetchesInTheBackground();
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
    QCOMPARE(h.ctrl().selectedServer().id(), QStringLiteral("ams-01"));
    QCOMPARE(h.ctrl().selectedServer().title(), QStringLiteral("Amsterdam, Netherlands"));
    h.clock.advance(60s);
    QCOMPARE(h.clock.framesDelivered(), 0);
    QCOMPARE(h.model().pulse().value(), 0.0);
}

void VpnControllerTest::stateEvents_data()
{
    QTest::addColumn<QStringList>("before"); // the runner's events that lead to `from`
    QTest::addColumn<VpnStatus>("from");
    QTest::addColumn<QString>("event");
    QTest::addColumn<VpnStatus>("to");
    QTest::addColumn<QString>("errorAfter"); // empty: none
    QTest::addColumn<bool>("reported");
    QTest::addColumn<bool>("notified");

    using S = VpnStatus;
    const QString none;
    const QString denied = QStringLiteral("VPN permission denied — accept the system dialog");
    const QString channelOld = QStringLiteral("VPN channel error: old");
    const QStringList up{"connected"};
    const QStringList closing{"connected", "disconnecting"};
    const QStringList building{"connecting"};
    QTest::newRow("connected from disconnected")
        << QStringList{"error:old"} << S::disconnected << "connected" << S::connected << none << true << true;
    QTest::newRow("connected from connecting")
        << building << S::connecting << "connected" << S::connected << none << true << true;
    QTest::newRow("connected from disconnecting")
        << closing << S::disconnecting << "connected" << S::connected << none << true << true;
    QTest::newRow("connected again") << up << S::connected << "connected" << S::connected << none << false
                                     << false;
    QTest::newRow("connecting from disconnected") << QStringList{"error:old"} << S::disconnected
                                                  << "connecting" << S::connecting << none << false << true;
    QTest::newRow("connecting from connected")
        << up << S::connected << "connecting" << S::connecting << none << false << true;
    QTest::newRow("disconnected while connecting ignored")
        << QStringList{"connecting", "channel:old"} << S::connecting << "disconnected" << S::connecting
        << channelOld << false << false;
    QTest::newRow("disconnecting while connecting ignored")
        << building << S::connecting << "disconnecting" << S::connecting << none << false << false;
    QTest::newRow("disconnected from connected")
        << QStringList{"connected", "channel:old"} << S::connected << "disconnected" << S::disconnected
        << channelOld << true << true;
    QTest::newRow("disconnecting from connected")
        << up << S::connected << "disconnecting" << S::disconnecting << none << false << true;
    QTest::newRow("disconnected from disconnecting")
        << closing << S::disconnecting << "disconnected" << S::disconnected << none << true << true;
    QTest::newRow("disconnected again")
        << QStringList{} << S::disconnected << "disconnected" << S::disconnected << none << false << false;
    QTest::newRow("error while connecting")
        << building << S::connecting << "error: boom " << S::disconnected << "boom" << true << true;
    QTest::newRow("error of blanks") << up << S::connected << "error:   " << S::disconnected
                                     << "unknown native error" << true << true;
    QTest::newRow("new error while disconnected")
        << QStringList{"error:boom"} << S::disconnected << "error:other" << S::disconnected << "other"
        << false << true;
    QTest::newRow("same error while disconnected")
        << QStringList{"error:boom"} << S::disconnected << "error:boom" << S::disconnected << "boom" << false
        << false;
    QTest::newRow("error while disconnecting")
        << closing << S::disconnecting << "error:x" << S::disconnected << "x" << true << true;
    QTest::newRow("permission denied")
        << building << S::connecting << "permission_denied" << S::disconnected << denied << true << true;
    QTest::newRow("unrecognised text") << QStringList{"connected", "channel:old"} << S::connected << "weird"
                                       << S::disconnected << channelOld << true << true;
    QTest::newRow("empty text") << building << S::connecting << "" << S::disconnected << none << true << true;
}

void VpnControllerTest::stateEvents()
{
    QFETCH(QStringList, before);
    QFETCH(VpnStatus, from);
    QFETCH(QString, event);
    QFETCH(VpnStatus, to);
    QFETCH(QString, errorAfter);
    QFETCH(bool, reported);
    QFETCH(bool, notified);

    ControllerHarness h;
    reach(h, before);
    QCOMPARE(h.ctrl().status(), from);
    h.send(event);
    QCOMPARE(h.ctrl().status(), to);
    QCOMPARE(h.ctrl().lastError().text(), errorAfter);
    QCOMPARE(!h.notifications.isEmpty(), notified);
    h.clock.advance(5s); // a "connected" report waits 4 s for the log
    QCOMPARE(h.reports.size(), reported ? 1 : 0);
    if (reported)
        QCOMPARE(h.reports.first().first().second, event);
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

void VpnControllerTest::channelErrorKeepsTheStatus()
{
    ControllerHarness h;
    reach(h, {"connected"});
    h.platform->sendChannelError(QStringLiteral("pipe closed"));
    VirtualClock::settle();
    QCOMPARE(h.ctrl().status(), VpnStatus::connected);
    QCOMPARE(h.ctrl().lastError().text(), QStringLiteral("VPN channel error: pipe closed"));
    QCOMPARE(h.notifications, QStringList{QStringLiteral("lastErrorChanged")});
}

void VpnControllerTest::setEngineSameEngineDoesNothing()
{
    ControllerHarness h;
    h.model().setEngine(EngineType::speedAwg);
    VirtualClock::settle();
    QVERIFY(h.haptics.taps.isEmpty());
    QVERIFY(h.notifications.isEmpty());
    QVERIFY(h.platform->calls.isEmpty());
}

void VpnControllerTest::setEngineWhileLiveReconnects_data()
{
    QTest::addColumn<bool>("up");      // else the first connect still waits in its pause
    QTest::addColumn<QString>("stop"); // how the runner's stop ends
    QTest::addColumn<bool>("reconnects");
    QTest::newRow("connected") << true << "ok" << true;
    QTest::newRow("connecting") << false << "ok" << true;
    QTest::newRow("platform call failure swallowed") << true << "platform call" << true;
    QTest::newRow("missing implementation swallowed") << true << "missing implementation" << true;
    QTest::newRow("other failure ends the switch") << true << "other" << false;
    // The first attempt wakes from its pause while the switch still waits for the stop.
    QTest::newRow("connecting, the stop never ends") << false << "never" << false;
}

void VpnControllerTest::setEngineWhileLiveReconnects()
{
    QFETCH(bool, up);
    QFETCH(QString, stop);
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
    if (stop == QLatin1String("platform call"))
        h.platform->disconnectResult = RunnerFailure::platformCall(QStringLiteral("E1"));
    else if (stop == QLatin1String("missing implementation"))
        h.platform->disconnectResult = RunnerFailure::missingImplementation();
    else if (stop == QLatin1String("other"))
        h.platform->disconnectResult = RunnerFailure::other(QStringLiteral("boom"));
    h.platform->disconnectNeverCompletes = stop == QLatin1String("never");
    h.platform->calls.clear();
    h.notifications.clear();
    h.haptics.taps.clear();

    h.model().setEngine(EngineType::bunkerVless);
    VirtualClock::settle();
    QCOMPARE(h.haptics.taps.first(), QStringLiteral("light"));
    QCOMPARE(h.platform->calls.first(), QStringLiteral("disconnect"));
    h.clock.advance(1s);

    if (!reconnects) {
        QCOMPARE(h.ctrl().engine(), EngineType::speedAwg);
        QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
        QCOMPARE(h.notifications, QStringList{QStringLiteral("statusChanged")});
        QCOMPARE(h.platform->connectCalls(), QStringList());
        return;
    }
    QCOMPARE(h.ctrl().engine(), EngineType::bunkerVless);
    // Only the new attempt reached the runner, with the new engine's link; an
    // interrupted first attempt stopped at its next check.
    QCOMPARE(h.platform->connectCalls(), QStringList{QStringLiteral("connectVless")});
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
    QVERIFY(h.platform->calls.isEmpty());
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
    QCOMPARE(h.platform->calls, QStringList{QStringLiteral("disconnect")});
    QCOMPARE(h.haptics.taps, QStringList{QStringLiteral("medium")});
    QVERIFY(!h.model().pulse().isAnimating());
    QVERIFY(!h.ctrl().lastError());
    QCOMPARE(h.notifications, QStringList{QStringLiteral("statusChanged")});
}

void VpnControllerTest::toggleWhileDisconnectingDoesNothing()
{
    ControllerHarness h;
    reach(h, {"connected", "disconnecting"});
    h.ctrl().toggle();
    VirtualClock::settle();
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnecting);
    QVERIFY(h.platform->calls.isEmpty());
    QVERIFY(h.notifications.isEmpty());
}

void VpnControllerTest::selectServerWithUnknownIdStillSelects()
{
    ControllerHarness h;
    const ServerNode stranger(QStringLiteral("zz"), QStringLiteral("ZZ"), QStringLiteral("Nowhere"), {},
                              ServerTier::main, 5, ServerHealth::busy, {}, {}, {});
    h.ctrl().selectServer(stranger);
    QCOMPARE(h.ctrl().selectedServer().id(), QStringLiteral("zz"));
    QCOMPARE(h.ctrl().servers().size(), 1);
    QCOMPARE(h.ctrl().servers().first().id(), QStringLiteral("ams-01"));
    QCOMPARE(h.notifications,
             (QStringList{QStringLiteral("selectedServerChanged"), QStringLiteral("serversChanged")}));

    const ServerNode faster = ServerNode::placeholder().copyWith(ServerHealth::stable, 200);
    h.ctrl().selectServer(faster);
    QCOMPARE(h.ctrl().servers().first().ms(), 200);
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
    QCOMPARE(h.platform->connectCalls(), QStringList());
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting); // no guard was armed for it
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
    QCOMPARE(h.ctrl().selectedServer().id(), QStringLiteral("ams-01"));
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
        const char *event; // the runner's event that leads to the status
        VpnStatus status;
        QString line;
        QString tooltip;
    };
    const Row rows[] = {
        {"error:x", VpnStatus::disconnected, QStringLiteral("Соединение не защищено"),
         QStringLiteral("Lumiva VPN — Соединение не защищено")},
        {"connecting", VpnStatus::connecting, QStringLiteral("Строим туннель через AMS"),
         QStringLiteral("Lumiva VPN — Подключаемся к Amsterdam…")},
        {"connected", VpnStatus::connected, QStringLiteral("Защищено через Amsterdam, Netherlands"),
         QStringLiteral("Lumiva VPN — Защищено через Amsterdam, Netherlands")},
        {"disconnecting", VpnStatus::disconnecting, QStringLiteral("Закрываем туннель через AMS"),
         QStringLiteral("Lumiva VPN — Отключаемся…")},
    };
    for (const Row &row : rows) {
        h.send(QString::fromLatin1(row.event));
        QCOMPARE(h.ctrl().status(), row.status);
        QCOMPARE(h.model().describe(MainScreenModel::Wording::statusLine), row.line);
        QCOMPARE(h.model().describe(MainScreenModel::Wording::trayTooltip), row.tooltip);
    }
}

void VpnControllerTest::fetchSingBoxLogNeverFails()
{
    ControllerHarness h;
    h.platform->logResult = QStringLiteral("line\n");
    QCOMPARE(QCoro::waitFor(h.ctrl().fetchSingBoxLog()), QStringLiteral("line\n"));
    h.platform->logResult = RunnerFailure::platformCall(QStringLiteral("E7"), QStringLiteral("gone"));
    QCOMPARE(QCoro::waitFor(h.ctrl().fetchSingBoxLog()),
             QStringLiteral("getLog failed: PlatformCallError E7: gone"));
}

void VpnControllerTest::pulseTicksOnlyWhileBusy()
{
    ControllerHarness h;
    h.send(QStringLiteral("connecting"));
    h.clock.advance(1500ms);
    QVERIFY(h.clock.framesDelivered() > 0);
    QVERIFY(h.model().pulse().value() > 0.4 && h.model().pulse().value() < 0.6);
    h.send(QStringLiteral("error:failed"));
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
    QObject::connect(h.platform, &QObject::destroyed, [&] { calls = h.platform->calls; });
    h.mainModel.reset();
    h.controller.reset();
    QVERIFY(!h.clock.hasActiveTickers());
    QVERIFY(!calls.contains(QStringLiteral("disconnect")));
    const int reports = int(h.reports.size());
    h.clock.advance(60s); // the report of "connected" and the sweeps would come now
    QCOMPARE(h.reports.size(), reports);
}

QTEST_GUILESS_MAIN(VpnControllerTest)
#include "vpn_controller_test.moc"
