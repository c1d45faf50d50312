// The connect and disconnect sequences against the scripted runner and virtual time.
#include "controller_harness.h"
#include "links/wireguard_conf.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {
using sample_links::awg;
using sample_links::threeLinks;
using sample_links::vless;
using sample_links::wgConf;
} // namespace
Q_DECLARE_METATYPE(SubscriptionProblem::Kind)

class ConnectSequenceTest : public QObject {
    Q_OBJECT
private slots:
    void awgConnectRunsTheWholeSequence();
    void vlessConnectBuildsTheConfiguration();
    void fetchesOnlyWhenNoLinkIsKnown();
    void subscriptionOutcomes_data();
    void subscriptionOutcomes();
    void signOutDuringTheFetchStopsTheConnect();
    void cancelDuringThePauseBuildsNothing();
    void speedFallsBackToTheSharedLinkWithANotice();
    void noLinkNamesTheEngineAndFlags();
    void rejectedLinkIsQuotedToTwelveCharacters_data();
    void rejectedLinkIsQuotedToTwelveCharacters();
    void undecodableAwgLink();
    void runnerFailures_data();
    void runnerFailures();
    void stuckStopDelaysTheStartByThreeSecondsOnly();
    void engineSwitchDuringTheStopWins();
    void bunkerGuardReportsTheLogTail();
    void speedGuardIsTriedAgainWithoutAReport();
    void supersededGuardDoesNothing();
    void disconnectPlaysTheShutdownEffect();
    void connectDuringTheShutdownEffectWins();
    void signOutDuringTheShutdownEffectStillEndsIt();
    void awgPayload_data();
    void awgPayload();
};

void ConnectSequenceTest::awgConnectRunsTheWholeSequence()
{
    ControllerHarness h;
    h.ctrl().initWithToken(QStringLiteral("KEY"), std::nullopt, awg(wgConf));
    h.ctrl().connect();
    VirtualClock::settle();
    QCOMPARE(h.haptics.taps.first(), QStringLiteral("medium"));
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting);
    QVERIFY(h.model().pulse().isAnimating());
    QCOMPARE(h.runner->calls, QStringList{QStringLiteral("stop")}); // the previous tunnel
    h.clock.advance(299ms);
    QVERIFY(h.runner->starts.isEmpty());
    h.clock.advance(1ms);
    QCOMPARE(h.runner->starts.size(), 1);
    // The runner reads the link itself; the note names what a later run takes over.
    QCOMPARE(h.runner->starts.last().engine, EngineType::speedAwg);
    QCOMPARE(h.runner->starts.last().link, awg(wgConf));
    QVERIFY(h.runner->starts.last().note.contains(QStringLiteral("\"engine\":\"speedAwg\"")));
    QVERIFY(!h.ctrl().configJson()); // only fromUri documents are kept
    h.send(QStringLiteral("connecting"));
    h.send(QStringLiteral("connected"));
    QCOMPARE(h.ctrl().status(), VpnStatus::connected);
    h.clock.advance(30s); // the guard finds the attempt connected
    QCOMPARE(h.ctrl().status(), VpnStatus::connected);
}

void ConnectSequenceTest::vlessConnectBuildsTheConfiguration()
{
    ControllerHarness h;
    h.ctrl().setEngine(EngineType::bunkerVless);
    h.ctrl().initWithToken(QStringLiteral("KEY"), vless);
    h.ctrl().connect();
    h.clock.advance(300ms);
    QVERIFY(h.ctrl().configJson());
    QVERIFY(h.ctrl().configJson()->contains(QStringLiteral("\"type\":\"vless\"")));
    QCOMPARE(h.runner->starts.last().link, vless);
    QCOMPARE(h.runner->starts.last().engine, EngineType::bunkerVless);
}

void ConnectSequenceTest::fetchesOnlyWhenNoLinkIsKnown()
{
    ControllerHarness h;
    h.subscription = SubResult::failure(SubStatus::expired);
    h.ctrl().initWithToken(QStringLiteral("KEY"), std::nullopt, std::nullopt,
                           QStringLiteral("hysteria2://x@h"));
    VirtualClock::settle();
    h.fetchedKeys.clear();
    h.ctrl().connect();
    h.clock.advance(1s);
    QVERIFY(h.fetchedKeys.isEmpty()); // a known link wins even if the key has expired meanwhile
    QVERIFY(!h.ctrl().subExpired());

    ControllerHarness keyless;
    keyless.ctrl().connect();
    keyless.clock.advance(1s);
    QVERIFY(keyless.fetchedKeys.isEmpty());
}

void ConnectSequenceTest::subscriptionOutcomes_data()
{
    // `said`: what the main screen shows once the connect is over; never nothing when it
    // ended without a tunnel (the expired banner says its own).
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("expiredBanner");
    QTest::addColumn<SubscriptionProblem::Kind>("problem");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("runnerConnected");
    QTest::newRow("expired") << int(SubStatus::expired) << true << SubscriptionProblem::Kind::none
                             << QString() << false;
    QTest::newRow("network error: said, with what to do")
        << int(SubStatus::networkError) << false << SubscriptionProblem::Kind::unreachable
        << QStringLiteral("Сервер подписки не отвечает, список локаций не получен. "
                          "Проверьте интернет и подключитесь ещё раз.")
        << false;
    QTest::newRow("invalid: the key is refused, and nothing else is tried")
        << int(SubStatus::invalid) << false << SubscriptionProblem::Kind::refused
        << QStringLiteral("Сохранённый ключ не принят (m). Введите новый ключ из Telegram-бота.") << false;
    // The shared link's notice is the tunnel's, not an error.
    QTest::newRow("active, shared link")
        << int(SubStatus::active) << false << SubscriptionProblem::Kind::none << QString() << true;
}

void ConnectSequenceTest::subscriptionOutcomes()
{
    QFETCH(int, status);
    QFETCH(bool, expiredBanner);
    QFETCH(SubscriptionProblem::Kind, problem);
    QFETCH(QString, said);
    QFETCH(bool, runnerConnected);

    ControllerHarness h;
    h.ctrl().initWithToken(QStringLiteral("KEY")); // its background fetch fails: no links known
    VirtualClock::settle();
    h.fetchedKeys.clear();
    h.subscription = SubResult::failure(SubStatus(status), QStringLiteral("m"));
    if (SubStatus(status) == SubStatus::active)
        h.subscription = SubResult{SubStatus::active, {}, awg(wgConf), {}, {}, {}};
    h.ctrl().connect();
    h.clock.advance(1s);
    QCOMPARE(h.fetchedKeys, QStringList{QStringLiteral("KEY")});
    QCOMPARE(h.ctrl().subExpired(), expiredBanner);
    QVERIFY(!h.ctrl().lastError());
    QCOMPARE(h.ctrl().subscriptionProblem().kind, problem);
    QCOMPARE(h.model().failureText(), said);
    QCOMPARE(!h.runner->starts.isEmpty(), runnerConnected);
    if (!runnerConnected) {
        QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
        QVERIFY(!h.model().pulse().isAnimating());
    }
}

void ConnectSequenceTest::signOutDuringTheFetchStopsTheConnect()
{
    ControllerHarness h;
    h.ctrl().initWithToken(QStringLiteral("KEY"));
    VirtualClock::settle();
    h.subscription = SubResult{SubStatus::active, {}, awg(wgConf), {}, {}, {}};
    h.holdFetches = true;
    h.ctrl().connect();
    VirtualClock::settle();
    h.ctrl().invalidateToken();
    h.fetchGate.resumeAll(true);
    h.clock.advance(30s);
    QVERIFY(h.runner->calls.isEmpty());
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting);
    QVERIFY(h.model().pulse().isAnimating());
}

void ConnectSequenceTest::cancelDuringThePauseBuildsNothing()
{
    ControllerHarness h;
    h.ctrl().initWithToken(QStringLiteral("KEY"), std::nullopt, awg(wgConf));
    h.ctrl().connect();
    h.clock.advance(100ms);
    h.ctrl().toggle(); // cancel
    h.clock.advance(1s);
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
    QVERIFY(h.runner->starts.isEmpty());
    QVERIFY(!h.ctrl().lastError()); // the cancel sets no error of its own

    // A cancel after the start went out: the engine that comes up anyway is closed again,
    // and the status ends as the user left it.
    h.ctrl().connect();
    h.clock.advance(1s);
    QCOMPARE(h.runner->starts.size(), 1);
    h.ctrl().toggle();
    VirtualClock::settle();
    h.runner->calls.clear();
    h.runner->holdStops = true;
    h.send(QStringLiteral("connected"));
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnecting);
    QCOMPARE(h.runner->calls, QStringList{QStringLiteral("stopProtecting")});
    h.runner->stopGate.resumeAll(true);
    VirtualClock::settle();
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
}

void ConnectSequenceTest::speedFallsBackToTheSharedLinkWithANotice()
{
    ControllerHarness h;
    const QString hysteria = QStringLiteral("hysteria2://secret@hy.example:8443?sni=hy.example#Amsterdam");
    // Frankfurt, the first location, has a VLESS link only.
    h.ctrl().initWithToken(QStringLiteral("KEY"), std::nullopt, std::nullopt, hysteria, threeLinks());
    h.ctrl().connect();
    VirtualClock::settle();
    const QString notice =
        QStringLiteral("SPEED: нет отдельного AWG для \"Frankfurt\". Выход через общий узел подписки.");
    QCOMPARE(h.ctrl().tunnelExit().notice, notice);
    QVERIFY(!h.ctrl().lastError());
    h.clock.advance(300ms);
    QCOMPARE(h.runner->starts.last().link, hysteria);
    QVERIFY(h.ctrl().configJson()->contains(QStringLiteral("\"type\":\"hysteria2\"")));
    h.send(QStringLiteral("connecting"));
    h.send(QStringLiteral("connected")); // the notice stays with the tunnel it describes
    QCOMPARE(h.ctrl().tunnelExit().notice, notice);

    // Before any location, there is none to have no AWG link of its own: no notice, and the
    // exit is named by the link.
    ControllerHarness bare;
    bare.ctrl().initWithToken(QStringLiteral("KEY"), std::nullopt, std::nullopt, hysteria);
    bare.ctrl().connect();
    VirtualClock::settle();
    QCOMPARE(bare.ctrl().tunnelExit().notice, QString());
    QCOMPARE(bare.ctrl().tunnelExit().server.name(), QStringLiteral("Amsterdam"));
}

void ConnectSequenceTest::noLinkNamesTheEngineAndFlags()
{
    ControllerHarness h;
    h.ctrl().setEngine(EngineType::bunkerVless);
    h.ctrl().initWithToken(QStringLiteral("KEY"), std::nullopt, awg(wgConf),
                           QStringLiteral("hysteria2://x@h"));
    h.ctrl().connect();
    h.clock.advance(1s);
    QCOMPARE(
        h.ctrl().lastError().text(),
        QStringLiteral(
            "No VPN link for engine EngineType.bunkerVless (vless=false awg=true hy2=true selected=false)"));
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
    QVERIFY(h.runner->calls.isEmpty());
}

void ConnectSequenceTest::rejectedLinkIsQuotedToTwelveCharacters_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("error");
    QTest::newRow("five characters") << QStringLiteral("abcde")
                                     << QStringLiteral("SingBoxConfig.fromUri returned null for abcde...");
    QTest::newRow("scheme in capitals")
        << QStringLiteral("VLESS://user@host:443")
        << QStringLiteral("SingBoxConfig.fromUri returned null for VLESS://user...");
}

void ConnectSequenceTest::rejectedLinkIsQuotedToTwelveCharacters()
{
    QFETCH(QString, link);
    QFETCH(QString, error);
    ControllerHarness h;
    h.ctrl().setEngine(EngineType::bunkerVless);
    h.ctrl().initWithToken(QStringLiteral("KEY"), link);
    h.ctrl().connect();
    h.clock.advance(1s);
    QCOMPARE(h.ctrl().lastError().text(), error);
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
    QVERIFY(h.runner->starts.isEmpty());
}

void ConnectSequenceTest::undecodableAwgLink()
{
    ControllerHarness h;
    h.ctrl().initWithToken(QStringLiteral("KEY"), std::nullopt, QStringLiteral("awg://not*base64#x"));
    h.ctrl().connect();
    h.clock.advance(1s);
    QCOMPARE(h.ctrl().lastError().text(), QStringLiteral("Could not decode AWG conf from link"));
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
}

// A start the runner refuses before any engine runs: the sentence is the user's, and no
// guard was armed. What another try may mend is tried again after a wait; what it cannot,
// ends the connect.
void ConnectSequenceTest::runnerFailures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("triedAgain");
    QTest::newRow("the engine service is another session's")
        << int(EngineFailure::Kind::busy) << QStringLiteral("PC\\alice")
        << QStringLiteral("Lumiva VPN уже подключён в другом сеансе (PC\\alice)") << false;
    QTest::newRow("the service is gone")
        << int(EngineFailure::Kind::serviceGone) << QStringLiteral("no answer")
        << QStringLiteral("Связь со службой Lumiva VPN потеряна, туннель закрыт") << true;
    QTest::newRow("the service refuses")
        << int(EngineFailure::Kind::refused) << QStringLiteral("a system account")
        << QStringLiteral("Служба Lumiva VPN отклонила запрос: a system account") << false;
}

void ConnectSequenceTest::runnerFailures()
{
    QFETCH(int, kind);
    QFETCH(QString, detail);
    QFETCH(QString, error);
    QFETCH(bool, triedAgain);
    ControllerHarness h;
    h.runner->startResult = engine_failures::of(EngineFailure::Kind(kind), detail);
    h.ctrl().initWithToken(QStringLiteral("KEY"), std::nullopt, awg(wgConf));
    h.ctrl().connect();
    h.clock.advance(1s);
    QCOMPARE(h.ctrl().lastError().text(), error);
    QCOMPARE(h.ctrl().recovery().active, triedAgain);
    QCOMPARE(h.ctrl().status(), triedAgain ? VpnStatus::connecting : VpnStatus::disconnected);
    if (triedAgain) {
        QCOMPARE(h.ctrl().recovery().cause.text(), error);
        QCOMPARE(h.runner->starts.size(), 2); // the first reconnect comes at once
        h.clock.advance(3s);
        QCOMPARE(h.runner->starts.size(), 3); // the next after 2 s
        QCOMPARE(h.ctrl().recovery().attempt, 3);
        h.ctrl().toggle(); // the user's cancel ends it
        h.clock.advance(60s);
        QCOMPARE(h.runner->starts.size(), 3);
        QVERIFY(!h.ctrl().recovery().active);
        return;
    }
    QVERIFY(!h.model().pulse().isAnimating());
    h.clock.advance(30s); // no guard was armed
    QCOMPARE(h.ctrl().lastError().text(), error);
    QCOMPARE(h.runner->starts.size(), 1);
}

void ConnectSequenceTest::stuckStopDelaysTheStartByThreeSecondsOnly()
{
    ControllerHarness h;
    h.runner->stopNeverCompletes = true;
    h.ctrl().initWithToken(QStringLiteral("KEY"), std::nullopt, awg(wgConf));
    h.ctrl().connect();
    h.clock.advance(3299ms);
    QVERIFY(h.runner->starts.isEmpty());
    h.clock.advance(1ms);
    QCOMPARE(h.runner->starts.size(), 1);
}

void ConnectSequenceTest::engineSwitchDuringTheStopWins()
{
    ControllerHarness h;
    h.runner->stopNeverCompletes = true;
    h.ctrl().initWithToken(QStringLiteral("KEY"), vless, awg(wgConf));
    h.ctrl().connect();
    h.clock.advance(1s);
    h.runner->stopNeverCompletes = false;
    h.ctrl().setEngine(EngineType::bunkerVless);
    h.clock.advance(10s);
    // Only the new attempt reached the runner, with the engine it was started for.
    QCOMPARE(h.runner->starts.size(), 1);
    QCOMPARE(h.runner->starts.first(),
             (EngineRequest{EngineType::bunkerVless, vless, h.runner->starts.first().note}));
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting);
}

// The start guard is the runner's: its time-out comes with the log, the controller reads
// nothing itself, and tries again.
void ConnectSequenceTest::bunkerGuardReportsTheLogTail()
{
    ControllerHarness h;
    h.ctrl().setEngine(EngineType::bunkerVless);
    h.ctrl().initWithToken(QStringLiteral("KEY"), vless);
    const QString log = QStringLiteral("  ") + QString(600, QLatin1Char('a')) + QStringLiteral("END\n");
    h.ctrl().connect();
    h.clock.advance(300ms);
    h.send(QStringLiteral("connecting"));
    h.runner->calls.clear();
    h.fail(engine_failures::of(EngineFailure::Kind::startTimedOut, log));
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting);
    QVERIFY(h.ctrl().recovery().active);
    QVERIFY(!h.runner->calls.contains(QStringLiteral("log")));
    const QString expectedTail = QString(497, QLatin1Char('a')) + QStringLiteral("END");
    QCOMPARE(h.ctrl().lastError().text(), QStringLiteral("timeout (25s)\n") + expectedTail);
    QCOMPARE(h.reports.size(), 1);
    const ReportFields &report = h.reports.first();
    QStringList keys;
    for (const auto &field : report)
        keys << field.first;
    QCOMPARE(keys, (QStringList{"state", "engine", "server", "config_json", "native_log"}));
    QCOMPARE(report[0].second, QStringLiteral("timeout"));
    QCOMPARE(report[1].second, QStringLiteral("bunkerVless"));
    QCOMPARE(report[2].second, QStringLiteral("placeholder / ")); // no catalogue: no location
    QCOMPARE(report[4].second, log);
}

void ConnectSequenceTest::speedGuardIsTriedAgainWithoutAReport()
{
    ControllerHarness h;
    h.ctrl().initWithToken(QStringLiteral("KEY"), std::nullopt, awg(wgConf));
    h.ctrl().connect();
    h.clock.advance(300ms);
    h.send(QStringLiteral("connecting"));
    h.fail(engine_failures::of(EngineFailure::Kind::startTimedOut, QStringLiteral("something")));
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting);
    QCOMPARE(h.ctrl().recovery().cause.text(), QStringLiteral("VLESS/WG connection timeout (25s)"));
    QCOMPARE(h.ctrl().lastError().text(), QStringLiteral("VLESS/WG connection timeout (25s)"));
    QVERIFY(!h.runner->calls.contains(QStringLiteral("log")));
    QVERIFY(h.reports.isEmpty());
}

// A time-out that reaches the controller after a newer command began belongs to an
// attempt that is over: only the newest launched attempt is ended by one.
void ConnectSequenceTest::supersededGuardDoesNothing()
{
    ControllerHarness h;
    h.ctrl().initWithToken(QStringLiteral("KEY"), std::nullopt, awg(wgConf));
    h.ctrl().connect();
    h.clock.advance(1s);
    h.ctrl().connect(); // a newer attempt, in its pause before the runner call
    h.fail(engine_failures::of(EngineFailure::Kind::startTimedOut, QStringLiteral("first")));
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting);
    QVERIFY(!h.ctrl().lastError());
    h.clock.advance(1s);
    QCOMPARE(h.runner->starts.size(), 2);
    h.fail(engine_failures::of(EngineFailure::Kind::startTimedOut, QStringLiteral("second")));
    QVERIFY(h.ctrl().recovery().active);
    QCOMPARE(h.ctrl().recovery().attempt, 1);
}

void ConnectSequenceTest::disconnectPlaysTheShutdownEffect()
{
    ControllerHarness h;
    h.ctrl().initWithToken(QStringLiteral("KEY"), std::nullopt, awg(wgConf));
    h.send(QStringLiteral("connected"));
    const ConnectionError errorBefore = h.ctrl().lastError();
    h.ctrl().toggle();
    VirtualClock::settle();
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnecting);
    QCOMPARE(h.runner->calls.last(), QStringLiteral("stopProtecting"));
    h.clock.advance(430ms);
    QVERIFY(h.model().shutdown().value() > 0.4 && h.model().shutdown().value() < 0.6);
    h.clock.advance(450ms);
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
    QVERIFY(!h.model().pulse().isAnimating());
    h.clock.advance(500ms);
    QCOMPARE(h.model().shutdown().value(), 0.0);
    QVERIFY(!h.clock.hasActiveTickers());
    QCOMPARE(h.ctrl().lastError(), errorBefore);
    h.clock.advance(5s);
    QCOMPARE(h.reports.size(), 1); // the "connected" one; a user disconnect is not reported
}

void ConnectSequenceTest::connectDuringTheShutdownEffectWins()
{
    ControllerHarness h;
    h.ctrl().initWithToken(QStringLiteral("KEY"), std::nullopt, awg(wgConf));
    h.send(QStringLiteral("connected"));
    h.ctrl().disconnect();
    h.clock.advance(300ms);
    h.ctrl().connect();
    h.clock.advance(2s);
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting);
    QCOMPARE(h.model().shutdown().value(), 0.0);
}

// Found by the stress test: toggle ignores "disconnecting", so a disconnect that
// gave up on a sign-out left the orb stuck for good.
void ConnectSequenceTest::signOutDuringTheShutdownEffectStillEndsIt()
{
    ControllerHarness h;
    h.ctrl().initWithToken(QStringLiteral("KEY"), std::nullopt, awg(wgConf));
    h.send(QStringLiteral("connected"));
    h.ctrl().disconnect();
    h.clock.advance(300ms);
    h.ctrl().invalidateToken();
    h.clock.advance(2s);
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
    QVERIFY(!h.model().pulse().isAnimating());
    QCOMPARE(h.model().shutdown().value(), 0.0);
}

// How the connect path reads an AWG link: padding added, either Base64 alphabet.
void ConnectSequenceTest::awgPayload_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("expected"); // "<none>" for none
    QTest::newRow("no remark") << QStringLiteral("awg://YWJjZA") << QStringLiteral("abcd");
    QTest::newRow("two pads appended") << QStringLiteral("awg://YWJjZGU#x") << QStringLiteral("abcde");
    QTest::newRow("url-safe alphabet") << QStringLiteral("amnezia://Pz8_#r") << QStringLiteral("???");
    QTest::newRow("hash at position 0 does not cut")
        << QStringLiteral("#awg://YWJj") << QStringLiteral("abc");
    QTest::newRow("no scheme") << QStringLiteral("YWJj") << QStringLiteral("<none>");
    QTest::newRow("bad base64") << QStringLiteral("awg://a*bc") << QStringLiteral("<none>");
    QTest::newRow("bad utf-8") << QStringLiteral("awg://_w") << QStringLiteral("<none>");
}

void ConnectSequenceTest::awgPayload()
{
    QFETCH(QString, link);
    QFETCH(QString, expected);
    QCOMPARE(decodeWireGuardPayload(link, Base64Padding::added).value_or(QStringLiteral("<none>")), expected);
}

QTEST_GUILESS_MAIN(ConnectSequenceTest)
#include "connect_sequence_test.moc"
