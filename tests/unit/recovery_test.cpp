// The controller bringing a tunnel back by itself, on the virtual clock with the scripted
// runner: across protocols, with growing waits, per network, and never against the user.
#include "controller_harness.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString frankfurtVless = QStringLiteral("vless://id@10.0.0.1:443?security=tls#Frankfurt");
const QString frankfurtAwg =
    sample_links::awg(QStringLiteral("[Interface]\nPrivateKey = cHJpdmF0ZQ==\nAddress = 10.8.0.2\n[Peer]\n"
                                     "PublicKey = cHVibGlj\nEndpoint = 10.0.0.1:51820\n"),
                      QStringLiteral("Frankfurt"));
const QString sharedHysteria = QStringLiteral("hysteria2://secret@10.0.0.9:443?sni=hy.example#Shared");

void signIn(ControllerHarness &h)
{
    h.ctrl().initWithToken(QStringLiteral("KEY"), frankfurtVless, frankfurtAwg, sharedHysteria,
                           QList<ParsedLink>{{QStringLiteral("Frankfurt"), frankfurtVless},
                                             {QStringLiteral("Frankfurt"), frankfurtAwg}});
}

QString lastLink(ControllerHarness &h)
{
    return h.runner->starts.isEmpty() ? QString() : h.runner->starts.last().link;
}

// Until the controller starts another engine, with traffic going out and nothing back.
bool nextStartWithin(ControllerHarness &h, std::chrono::seconds limit)
{
    const qsizetype before = h.runner->starts.size();
    quint64 sent = 0;
    for (qint64 waited = 0; waited < limit.count() * 1000 && h.runner->starts.size() == before;
         waited += 500) {
        h.count(QStringLiteral("tun0"), 0, sent += 800);
        h.clock.advance(500ms);
    }
    return h.runner->starts.size() > before;
}

} // namespace

class RecoveryTest : public QObject {
    Q_OBJECT

private slots:
    // UDP blocked on this network: AWG, then Hysteria2, found dead; VLESS gets through and
    // stays while it works; the next connect here starts with it, one elsewhere does not,
    // and a week on this network forgets it.
    void speedFallsBackAcrossProtocolsAndTheNetworkRemembers()
    {
        ControllerHarness h;
        signIn(h);
        bool udpGetsThrough = true;
        h.tunnelFlows = [&] { return udpGetsThrough || lastLink(h) == frankfurtVless; };
        h.ctrl().toggle();
        h.clock.advance(1s);
        QCOMPARE(lastLink(h), frankfurtAwg);
        h.send(QStringLiteral("connected"));
        QVERIFY(!h.ctrl().recovery().active);

        udpGetsThrough = false;
        QVERIFY(nextStartWithin(h, 25s));
        QCOMPARE(lastLink(h), sharedHysteria);
        QCOMPARE(h.runner->starts.last().engine, EngineType::speedAwg);
        QCOMPARE(h.ctrl().recovery().cause.kind, ConnectionError::Kind::noTraffic);
        QVERIFY(h.ctrl().recovery().canSwitchProtocol);
        h.send(QStringLiteral("connected"));
        QVERIFY(h.ctrl().recovery().active); // up, but not through yet
        QCOMPARE(h.ctrl().tunnelExit().carrier, LinkFamily::hysteria2);

        QVERIFY(nextStartWithin(h, 15s));
        QCOMPARE(lastLink(h), frankfurtVless);
        QCOMPARE(h.runner->starts.last().engine, EngineType::bunkerVless); // the link's own engine
        h.send(QStringLiteral("connected"));
        QVERIFY(!h.ctrl().recovery().active);
        QCOMPARE(h.ctrl().tunnelExit().carrier, LinkFamily::vless);
        QCOMPARE(h.ctrl().tunnelExit().server.name(), QStringLiteral("Frankfurt"));
        QCOMPARE(h.ctrl().engine(), EngineType::speedAwg); // the user's choice stays theirs

        udpGetsThrough = true; // the network lets UDP through again: no flapping back
        h.clock.advance(10min);
        QCOMPARE(h.runner->starts.size(), 3);

        const auto connectAgain = [&h] {
            h.ctrl().toggle();
            h.clock.advance(2s);
            h.send(QStringLiteral("disconnected"));
            h.ctrl().toggle();
            h.clock.advance(1s);
            h.send(QStringLiteral("connected"));
            return lastLink(h);
        };
        QCOMPARE(connectAgain(), frankfurtVless);
        h.network = QStringLiteral("10.1.1.1 via eth0");
        QCOMPARE(connectAgain(), frankfurtAwg);
        // BUNKER on a network is the user's choice and tells nothing of what SPEED gets through.
        h.ctrl().setEngine(EngineType::bunkerVless);
        QCOMPARE(connectAgain(), frankfurtVless);
        h.ctrl().setEngine(EngineType::speedAwg);
        QCOMPARE(connectAgain(), frankfurtAwg);
        h.network = QStringLiteral("192.168.1.1 via wlan0");
        h.wallOffsetMs += 8LL * 24 * 3600 * 1000;
        QCOMPARE(connectAgain(), frankfurtAwg);
    }

    // An engine that had carried traffic and died is started again through the same link at
    // once; failures in a row wait longer each time, never more than 30 s.
    void failuresInARowWaitLongerUpToThirtySeconds()
    {
        ControllerHarness h;
        h.ctrl().setEngine(EngineType::bunkerVless);
        signIn(h);
        h.ctrl().toggle();
        h.clock.advance(1s);
        h.send(QStringLiteral("connected"));
        h.runner->startResult = engine_failures::of(EngineFailure::Kind::serviceGone);
        h.fail(engine_failures::exited(9));
        QList<qint64> startsAtMs;
        for (qint64 at = 0; at < 120000 && startsAtMs.size() < 7; at += 100) {
            const qsizetype before = h.runner->starts.size();
            h.clock.advance(100ms);
            if (h.runner->starts.size() > before)
                startsAtMs << h.clock.nowMs();
        }
        QCOMPARE(startsAtMs.size(), 7);
        QList<qint64> gaps;
        for (qsizetype i = 1; i < startsAtMs.size(); ++i)
            gaps << (startsAtMs.at(i) - startsAtMs.at(i - 1) + 50) / 1000; // the 300 ms pause rounded off
        QCOMPARE(gaps, (QList<qint64>{2, 5, 10, 20, 30, 30}));
        QCOMPARE(h.ctrl().status(), VpnStatus::connecting);
        QCOMPARE(h.ctrl().lastError().text(),
                 QStringLiteral("Связь со службой Lumiva VPN потеряна, туннель закрыт"));
    }

    // The user's word ends a recovery at once, waits included; their "reconnect now", "switch
    // protocol" and a network change cut a wait short.
    void theUserAndTheNetworkCutInto_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("cancel") << QStringLiteral("cancel");
        QTest::newRow("reconnect now") << QStringLiteral("reconnect now");
        QTest::newRow("switch protocol") << QStringLiteral("switch protocol");
        QTest::newRow("the network changed") << QStringLiteral("network");
    }
    void theUserAndTheNetworkCutInto()
    {
        QFETCH(QString, what);
        ControllerHarness h;
        signIn(h);
        h.runner->startResult = engine_failures::of(EngineFailure::Kind::serviceGone);
        h.ctrl().toggle();
        h.clock.advance(1s); // the first try and the one at once have failed: a wait of 2 s runs
        QVERIFY(h.ctrl().recovery().nextAttemptAtMs);
        const qsizetype starts = h.runner->starts.size();
        h.runner->calls.clear();
        if (what == QLatin1String("cancel")) {
            h.ctrl().toggle();
            h.clock.advance(60s);
            QCOMPARE(h.runner->starts.size(), starts);
            QVERIFY(!h.ctrl().recovery().active);
            QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
            QCOMPARE(h.runner->calls.first(), QStringLiteral("stopProtecting"));
            return;
        }
        h.runner->startResult = {};
        if (what == QLatin1String("reconnect now"))
            h.ctrl().reconnectNow();
        else if (what == QLatin1String("switch protocol"))
            h.ctrl().switchProtocol();
        else
            h.ctrl().noteNetworkChange();
        h.clock.advance(400ms);
        QCOMPARE(h.runner->starts.size(), starts + 1);
        QCOMPARE(lastLink(h), what == QLatin1String("switch protocol") ? sharedHysteria : frankfurtAwg);
        QVERIFY(!h.runner->calls.contains(QStringLiteral("stopProtecting"))); // the guard held
        h.send(QStringLiteral("connected"));
        QVERIFY(!h.ctrl().recovery().active);
    }

    // What cannot be mended by trying again ends the connect with its reason, and a sign-out
    // leaves a tunnel up without bringing it back.
    void nothingIsTriedAgainAgainstTheUsersWord()
    {
        ControllerHarness h;
        signIn(h);
        h.runner->startResult = engine_failures::of(EngineFailure::Kind::noTunnelRight);
        h.ctrl().toggle();
        h.clock.advance(10s);
        QCOMPARE(h.runner->starts.size(), 1);
        QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
        QVERIFY(!h.ctrl().recovery().active);

        h.runner->startResult = {};
        h.ctrl().toggle();
        h.clock.advance(1s);
        h.send(QStringLiteral("connected"));
        h.ctrl().invalidateToken();
        h.fail(engine_failures::exited(1));
        h.clock.advance(60s);
        QCOMPARE(h.runner->starts.size(), 2);
        QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
    }

    // The engine and the location chosen last are those of the next run.
    void theChoiceSurvivesARestart()
    {
        QTemporaryDir profile;
        const QString file = profile.filePath(QStringLiteral("preferences.ini"));
        {
            ControllerHarness first(file);
            first.ctrl().initWithToken(QStringLiteral("KEY"), sample_links::vless, std::nullopt, std::nullopt,
                                       sample_links::threeLinks());
            first.ctrl().setEngine(EngineType::bunkerVless);
            first.ctrl().selectServer(first.ctrl().servers().at(2));
        }
        ControllerHarness next(file);
        QCOMPARE(next.ctrl().engine(), EngineType::bunkerVless);
        next.ctrl().initWithToken(QStringLiteral("KEY"), sample_links::vless, std::nullopt, std::nullopt,
                                  sample_links::threeLinks());
        QCOMPARE(next.ctrl().selectedServer().name(), QStringLiteral("Nowhere Max"));
    }

    // Hourly, the subscription is asked again in the background; the tunnel stays.
    void theSubscriptionIsRefreshedHourly()
    {
        ControllerHarness h;
        h.subscription = SubResult{SubStatus::active,
                                   frankfurtVless,
                                   frankfurtAwg,
                                   sharedHysteria,
                                   QList<ParsedLink>{{QStringLiteral("Frankfurt"), frankfurtVless}},
                                   {}};
        signIn(h);
        h.ctrl().toggle();
        h.clock.advance(1s);
        h.send(QStringLiteral("connected"));
        h.fetchedKeys.clear();
        h.clock.advance(59min);
        QVERIFY(h.fetchedKeys.isEmpty());
        h.clock.advance(2min);
        QCOMPARE(h.fetchedKeys, QStringList{QStringLiteral("KEY")});
        QCOMPARE(h.ctrl().status(), VpnStatus::connected);
        QCOMPARE(h.runner->starts.size(), 1);
    }
};

QTEST_MAIN(RecoveryTest)
#include "recovery_test.moc"
