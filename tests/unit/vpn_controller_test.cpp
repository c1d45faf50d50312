// The controller's state machine, commands and idle cost, against the scripted runner.
#include "controller_harness.h"

#include <QTest>

using namespace std::chrono_literals;

struct VpnControllerTestAccess {
    static void setStatus(VpnController &c, VpnStatus status) { c._status = status; }
    static void setLastError(VpnController &c, std::optional<QString> error)
    {
        c._lastError = std::move(error);
    }
    static int attempt(const VpnController &c) { return c._connectAttempt; }
};
using Access = VpnControllerTestAccess;

Q_DECLARE_METATYPE(VpnStatus)

class VpnControllerTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithThePlaceholderAndNothingMoving();
    void stateEvents_data();
    void stateEvents();
    void connectedTwiceTapsOnceAndNotifiesOnce();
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
    void statusSubLabelFollowsTheStatus();
    void fetchSingBoxLogNeverFails();
    void pulseTicksOnlyWhileBusy();
    void disposeStopsEverything();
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
    QCOMPARE(h.ctrl().pulse().value(), 0.0);
}

void VpnControllerTest::stateEvents_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<VpnStatus>("from");
    QTest::addColumn<QString>("errorBefore"); // empty: none
    QTest::addColumn<VpnStatus>("to");
    QTest::addColumn<QString>("errorAfter");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<bool>("notified");

    using S = VpnStatus;
    const QString none;
    const QString denied = QStringLiteral("VPN permission denied — accept the system dialog");
    QTest::newRow("connected from disconnected")
        << "connected" << S::disconnected << "old" << S::connected << none << true << true;
    QTest::newRow("connected from connecting")
        << "connected" << S::connecting << none << S::connected << none << true << true;
    QTest::newRow("connected from disconnecting")
        << "connected" << S::disconnecting << none << S::connected << none << true << true;
    QTest::newRow("connected again") << "connected" << S::connected << none << S::connected << none << false
                                     << false;
    QTest::newRow("connecting from disconnected")
        << "connecting" << S::disconnected << "old" << S::connecting << none << false << true;
    QTest::newRow("connecting from connected")
        << "connecting" << S::connected << none << S::connecting << none << false << true;
    QTest::newRow("disconnected while connecting ignored")
        << "disconnected" << S::connecting << "old" << S::connecting << "old" << false << false;
    QTest::newRow("disconnecting while connecting ignored")
        << "disconnecting" << S::connecting << none << S::connecting << none << false << false;
    QTest::newRow("disconnected from connected")
        << "disconnected" << S::connected << "old" << S::disconnected << "old" << true << true;
    QTest::newRow("disconnecting from connected")
        << "disconnecting" << S::connected << none << S::disconnecting << none << false << true;
    QTest::newRow("disconnected from disconnecting")
        << "disconnected" << S::disconnecting << none << S::disconnected << none << true << true;
    QTest::newRow("disconnected again")
        << "disconnected" << S::disconnected << none << S::disconnected << none << false << false;
    QTest::newRow("error while connecting")
        << "error: boom " << S::connecting << none << S::disconnected << "boom" << true << true;
    QTest::newRow("error of blanks") << "error:   " << S::connected << none << S::disconnected
                                     << "unknown native error" << true << true;
    QTest::newRow("new error while disconnected")
        << "error:other" << S::disconnected << "boom" << S::disconnected << "other" << false << true;
    QTest::newRow("same error while disconnected")
        << "error:boom" << S::disconnected << "boom" << S::disconnected << "boom" << false << false;
    QTest::newRow("error while disconnecting")
        << "error:x" << S::disconnecting << none << S::disconnected << "x" << true << true;
    QTest::newRow("permission denied")
        << "permission_denied" << S::connecting << none << S::disconnected << denied << true << true;
    QTest::newRow("unrecognised text")
        << "weird" << S::connected << "old" << S::disconnected << "old" << true << true;
    QTest::newRow("empty text") << "" << S::connecting << none << S::disconnected << none << true << true;
}

void VpnControllerTest::stateEvents()
{
    QFETCH(QString, event);
    QFETCH(VpnStatus, from);
    QFETCH(QString, errorBefore);
    QFETCH(VpnStatus, to);
    QFETCH(QString, errorAfter);
    QFETCH(bool, reported);
    QFETCH(bool, notified);

    ControllerHarness h;
    Access::setStatus(h.ctrl(), from);
    Access::setLastError(h.ctrl(), errorBefore.isEmpty() ? std::nullopt : std::optional(errorBefore));
    h.send(event);
    QCOMPARE(h.ctrl().status(), to);
    QCOMPARE(h.ctrl().lastError().value_or(QString()), errorAfter);
    QCOMPARE(h.notifications > 0, notified);
    h.clock.advance(5s); // a "connected" report waits 4 s for the log
    QCOMPARE(h.reports.size(), reported ? 1 : 0);
    if (reported)
        QCOMPARE(h.reports.first().first().second, event);
}

void VpnControllerTest::connectedTwiceTapsOnceAndNotifiesOnce()
{
    ControllerHarness h;
    h.send(QStringLiteral("connected"));
    QCOMPARE(h.haptics.taps, QStringList{QStringLiteral("heavy")});
    QVERIFY(h.ctrl().pulse().isAnimating());
    QVERIFY(h.ctrl().ripple().isAnimating());
    h.notifications = 0;
    h.send(QStringLiteral("connected"));
    QCOMPARE(h.haptics.taps.size(), 1);
    QCOMPARE(h.notifications, 0);
}

void VpnControllerTest::channelErrorKeepsTheStatus()
{
    ControllerHarness h;
    Access::setStatus(h.ctrl(), VpnStatus::connected);
    h.platform->sendChannelError(QStringLiteral("pipe closed"));
    VirtualClock::settle();
    QCOMPARE(h.ctrl().status(), VpnStatus::connected);
    QCOMPARE(*h.ctrl().lastError(), QStringLiteral("VPN channel error: pipe closed"));
    QCOMPARE(h.notifications, 1);
}

void VpnControllerTest::setEngineSameEngineDoesNothing()
{
    ControllerHarness h;
    h.ctrl().setEngine(EngineType::speedAwg);
    VirtualClock::settle();
    QVERIFY(h.haptics.taps.isEmpty());
    QCOMPARE(h.notifications, 0);
    QVERIFY(h.platform->calls.isEmpty());
}

void VpnControllerTest::setEngineWhileLiveReconnects_data()
{
    QTest::addColumn<VpnStatus>("from");
    QTest::addColumn<int>("stopFailure"); // 0 none, 1 platform call, 2 missing implementation, 3 other
    QTest::addColumn<bool>("reconnects");
    QTest::newRow("connected") << VpnStatus::connected << 0 << true;
    QTest::newRow("connecting") << VpnStatus::connecting << 0 << true;
    QTest::newRow("platform call failure swallowed") << VpnStatus::connected << 1 << true;
    QTest::newRow("missing implementation swallowed") << VpnStatus::connected << 2 << true;
    QTest::newRow("other failure ends the switch") << VpnStatus::connected << 3 << false;
}

void VpnControllerTest::setEngineWhileLiveReconnects()
{
    QFETCH(VpnStatus, from);
    QFETCH(int, stopFailure);
    QFETCH(bool, reconnects);

    ControllerHarness h;
    Access::setStatus(h.ctrl(), from);
    h.ctrl().pulse().repeatBackAndForth();
    const RunnerResult failures[] = {std::nullopt, RunnerFailure::platformCall(QStringLiteral("E1")),
                                     RunnerFailure::missingImplementation(),
                                     RunnerFailure::other(QStringLiteral("boom"))};
    h.platform->disconnectResult = failures[stopFailure];
    const int attemptBefore = Access::attempt(h.ctrl());

    h.ctrl().setEngine(EngineType::bunkerVless);
    VirtualClock::settle();

    QCOMPARE(h.haptics.taps.first(), QStringLiteral("light"));
    QCOMPARE(h.platform->calls.first(), QStringLiteral("disconnect"));
    QVERIFY(Access::attempt(h.ctrl()) > attemptBefore);
    if (!reconnects) {
        QCOMPARE(h.ctrl().engine(), EngineType::speedAwg);
        QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
        QCOMPARE(h.notifications, 0);
        return;
    }
    QCOMPARE(h.ctrl().engine(), EngineType::bunkerVless);
    // The reconnect ran: with no key and no links it ends in the no-link failure.
    QVERIFY(
        h.ctrl().lastError()->startsWith(QStringLiteral("No VPN link for engine EngineType.bunkerVless")));
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
    QVERIFY(h.notifications >= 2);
}

void VpnControllerTest::setEngineWhileDisconnectedOnlyRecords()
{
    ControllerHarness h;
    h.ctrl().setEngine(EngineType::bunkerVless);
    VirtualClock::settle();
    QCOMPARE(h.ctrl().engine(), EngineType::bunkerVless);
    QCOMPARE(h.notifications, 1);
    QVERIFY(h.platform->calls.isEmpty());
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
}

void VpnControllerTest::toggleCancelsAConnectingAttempt()
{
    ControllerHarness h;
    Access::setStatus(h.ctrl(), VpnStatus::connecting);
    h.ctrl().pulse().repeatBackAndForth();
    h.ctrl().toggle();
    VirtualClock::settle();
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
    QCOMPARE(h.platform->calls, QStringList{QStringLiteral("disconnect")});
    QCOMPARE(h.haptics.taps, QStringList{QStringLiteral("medium")});
    QVERIFY(!h.ctrl().pulse().isAnimating());
    QVERIFY(!h.ctrl().lastError());
    QCOMPARE(h.notifications, 1);
}

void VpnControllerTest::toggleWhileDisconnectingDoesNothing()
{
    ControllerHarness h;
    Access::setStatus(h.ctrl(), VpnStatus::disconnecting);
    h.ctrl().toggle();
    VirtualClock::settle();
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnecting);
    QVERIFY(h.platform->calls.isEmpty());
    QCOMPARE(h.notifications, 0);
}

void VpnControllerTest::selectServerWithUnknownIdStillSelects()
{
    ControllerHarness h;
    const ServerNode stranger(QStringLiteral("zz"), QStringLiteral("ZZ"), QStringLiteral("Nowhere"), {},
                              QStringLiteral("ОСНОВНОЙ"), 5, ServerHealth::busy, {}, {}, {});
    h.ctrl().selectServer(stranger);
    QCOMPARE(h.ctrl().selectedServer().id(), QStringLiteral("zz"));
    QCOMPARE(h.ctrl().servers().size(), 1);
    QCOMPARE(h.ctrl().servers().first().id(), QStringLiteral("ams-01"));
    QCOMPARE(h.notifications, 1);

    const ServerNode faster = ServerNode::placeholder().copyWith(ServerHealth::stable, 200);
    h.ctrl().selectServer(faster);
    QCOMPARE(h.ctrl().servers().first().ms(), 200);
}

void VpnControllerTest::invalidateTokenForgetsQuietly()
{
    ControllerHarness h;
    h.ctrl().initWithToken(QStringLiteral("KEY"), QStringLiteral("vless://a@h:443"));
    VirtualClock::settle();
    Access::setStatus(h.ctrl(), VpnStatus::connected);
    h.notifications = 0;
    const int before = Access::attempt(h.ctrl());
    h.ctrl().invalidateToken();
    QVERIFY(!h.ctrl().token());
    QVERIFY(!h.ctrl().vlessLink());
    QVERIFY(!h.ctrl().subExpired());
    QCOMPARE(Access::attempt(h.ctrl()), before + 1);
    QCOMPARE(h.ctrl().status(), VpnStatus::connected);
    QCOMPARE(h.notifications, 0);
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
    QCOMPARE(h.notifications, 0);
}

void VpnControllerTest::statusSubLabelFollowsTheStatus()
{
    ControllerHarness h;
    const std::pair<VpnStatus, QString> rows[] = {
        {VpnStatus::disconnected, QStringLiteral("Соединение не защищено")},
        {VpnStatus::connecting, QStringLiteral("Строим туннель через AMS")},
        {VpnStatus::connected, QStringLiteral("Защищено через Amsterdam, Netherlands")},
        {VpnStatus::disconnecting, QStringLiteral("Закрываем туннель через AMS")},
    };
    for (const auto &[status, label] : rows) {
        Access::setStatus(h.ctrl(), status);
        QCOMPARE(h.ctrl().statusSubLabel(), label);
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
    QVERIFY(h.ctrl().pulse().value() > 0.4 && h.ctrl().pulse().value() < 0.6);
    h.send(QStringLiteral("error:failed"));
    QVERIFY(!h.clock.hasActiveTickers());
    const int frames = h.clock.framesDelivered();
    h.clock.advance(30s);
    QCOMPARE(h.clock.framesDelivered(), frames);
    QCOMPARE(h.ctrl().pulse().value(), 0.0);
}

void VpnControllerTest::disposeStopsEverything()
{
    ControllerHarness h;
    h.send(QStringLiteral("connected"));
    h.ctrl().dispose(); // probing ends too (probing_test)
    QVERIFY(!h.clock.hasActiveTickers());
    h.notifications = 0;
    h.ctrl().clearExpiredError(); // listeners are gone
    QCOMPARE(h.notifications, 0);
    QVERIFY(!h.platform->calls.contains(QStringLiteral("disconnect"))); // the tunnel stays up
}

QTEST_GUILESS_MAIN(VpnControllerTest)
#include "vpn_controller_test.moc"
