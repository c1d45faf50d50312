// The client bringing its tunnel back by itself, with the real sing-box at both ends
// (RealEngineWorld): the probe through the exit, a network that starts dropping UDP, an
// engine killed hard, a subscription server that goes away, a default route that goes and
// comes back. Each case prints its timeline.
//
// It makes namespaces and TUN devices, so it runs as root; without root or the engine it
// skips in one line.
#include "driven_client.h"
#include "real_engine_world.h"
#include "service_under_unit.h"
#include "services/exit_probe.h"
#include "support/clock.h"

#include <QElapsedTimer>
#include <QTest>

#include <csignal>
#include <memory>
#include <unistd.h>

using Space = TestNetwork::Space;

class RealEngineRecoveryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RealEngineWorld> _world;
    SystemClock _clock;
    QStringList _said; // all the client wrote to its error stream in this case, for a failure's message

    // The end of what the client said, with the state it is in now.
    QByteArray _story(DrivenClient &client)
    {
        _said << client.errors().split(u'\n', Qt::SkipEmptyParts);
        return (QStringLiteral("headline: ") + client.headline() + QStringLiteral("\nthe client said:\n") +
                _said.mid(std::max<qsizetype>(0, _said.size() - 60)).join(u'\n'))
            .toLocal8Bit();
    }

    // The client's own probe, sent from inside the client's space.
    bool _exitAnswers()
    {
        ExitProbe probe(_clock);
        std::optional<QCoro::Task<bool>> asking;
        _world->network().inside(Space::client, [&] { asking.emplace(probe.check()); });
        return QCoro::waitFor(std::move(*asking));
    }

    // What the client says of its recovery, each line with the seconds since `since` at
    // which it was first seen; read every quarter second while `until` is false, for
    // `limitMs` at most. True when `until` came true.
    bool _follow(DrivenClient &client, const QElapsedTimer &since, const std::function<bool()> &until,
                 int limitMs, QStringList &timeline)
    {
        QString pending;
        const auto read = [&] {
            const QString fresh = client.errors();
            _said << fresh.split(u'\n', Qt::SkipEmptyParts);
            pending += fresh;
            qsizetype end = 0;
            while ((end = pending.indexOf(u'\n')) >= 0) {
                const QString line = pending.left(end).trimmed();
                pending.remove(0, end + 1);
                if (line.contains(QLatin1String("recovering:")) ||
                    line.contains(QLatin1String("the machine woke")) ||
                    line.contains(QLatin1String("the network changed")))
                    timeline << QStringLiteral("%1 s  %2")
                                    .arg(double(since.elapsed()) / 1000, 0, 'f', 1)
                                    .arg(line);
            }
        };
        const bool reached = QTest::qWaitFor(
            [&] {
                read();
                return until();
            },
            limitMs);
        read();
        return reached;
    }

    // A page of the test host crosses the tunnel, within `limitMs`.
    bool _trafficFlows(int limitMs)
    {
        return QTest::qWaitFor([&] { return _world->reachTestHost() == QLatin1String("through the tunnel"); },
                               limitMs);
    }

    // Asks the test host for a page every 200 ms from inside the client's space, as a program
    // of the user's would, until stopped: what reaches the host from the client's own address
    // got out in the clear.
    void _keepAsking(QProcess &asker)
    {
        _world->network().start(asker, Space::client, QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"), QStringLiteral(R"(
import socket, time
while True:
    try:
        s = socket.create_connection(("203.0.113.80", 8080), 1)
        s.sendall(b"GET / HTTP/1.0\r\n\r\n")
        s.recv(100)
        s.close()
    except OSError:
        pass
    time.sleep(0.2)
)")});
        QVERIFY(asker.waitForStarted());
    }
    QStringList _peersOfTheTestHost()
    {
        QStringList peers;
        for (const RecordedRequest &request : _world->testHostServer().requests()) {
            const QString peer = QHostAddress(request.peer.toIPv4Address()).toString();
            if (!peers.contains(peer))
                peers << peer;
        }
        return peers;
    }

private slots:
    void initTestCase()
    {
        if (const QString why = RealEngineWorld::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        _world = std::make_unique<RealEngineWorld>(qEnvironmentVariable("LUMIVA_SING_BOX"));
        QVERIFY2(_world->error().isEmpty(), qPrintable(_world->error()));
    }

    void init() { _said.clear(); }

    void cleanup()
    {
        if (_world)
            _world->clearUp();
    }

    void cleanupTestCase() { _world.reset(); }

    // The probe the client's health sends: answered through each protocol's exit by the far
    // side's resolver, and not at all while that resolver is silent.
    void theProbeCrossesEachProtocolsExit()
    {
        RealEngineWorld &world = *_world;
        world.serve(true);
        DrivenClient client(world.network(), world.layout(), {}, world.settings(),
                            RealEngineWorld::signInLink(QStringLiteral("full-key")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.errors()));
        const int before = world.dns().questions();
        QVERIFY(_exitAnswers());
        QVERIFY(world.dns().questions() > before);
        // The far end asked for it. (The client's own probe, sent the moment sing-box says it
        // is up and without a guard in this run, may come before its routes do.)
        QVERIFY2(world.dns().askers().contains(QStringLiteral("203.0.113.1")),
                 qPrintable(world.dns().askers().join(u' ')));
        qInfo() << "SPEED over AWG: the far side's resolver answered the probe";
        world.disconnects(client, QStringLiteral("SPEED over AWG"));

        QVERIFY(client.press(QStringLiteral("BUNKER")));
        QVERIFY(client.press(QStringLiteral("Подключить")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.alerts()));
        QVERIFY(_exitAnswers());
        qInfo() << "BUNKER over VLESS: answered";
        world.dns().setAnswering(false);
        QVERIFY(!_exitAnswers());
        world.dns().setAnswering(true);
        qInfo() << "BUNKER over VLESS, the far side's resolver silent: no answer, as it should";
        world.disconnects(client, QStringLiteral("BUNKER"));

        QVERIFY(client.press(QStringLiteral("SPEED")));
        world.serve(false);
        client.hand(RealEngineWorld::signInLink(QStringLiteral("hysteria-key")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.alerts()));
        QVERIFY(_exitAnswers());
        qInfo() << "SPEED over Hysteria2: answered";
        world.disconnects(client, QStringLiteral("SPEED over Hysteria2"));
    }

    // A network that starts dropping UDP under SPEED, through the service with its guard: the
    // dead exit is found, Hysteria2 is tried and found dead too, and VLESS over TCP carries the
    // traffic; nothing gets out in the clear meanwhile. UDP let through again, it stays on VLESS,
    // and the next connect on this network starts with it.
    void udpBlockedFallsBackToVless()
    {
        RealEngineWorld &world = *_world;
        ServiceUnderUnit service(world.network(), world.singBox(), world.farEnd().certificate());
        QVERIFY2(service.ready(), qPrintable(service.log()));
        world.serveEveryProtocol();
        DrivenClient client(world.network(), world.layout(), {true, service.socket()}, world.settings(false),
                            RealEngineWorld::signInLink(QStringLiteral("full-key")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.errors()));
        world.crosses(QStringLiteral("SPEED over AWG"), QStringLiteral("endpoint/wireguard[wg-in]"));

        QProcess asker;
        _keepAsking(asker);
        world.testHostServer().clearRequests();
        QElapsedTimer since;
        since.start();
        QVERIFY(world.farEnd().block(FarEnd::Blocked::udp));
        QStringList timeline{
            QStringLiteral("0.0 s  UDP to the far end's WireGuard and Hysteria2 ports dropped")};
        world.farEnd().forgetLog();
        const bool back = _follow(
            client, since,
            [&] {
                return client.headline() == QStringLiteral("Защищено") &&
                       !world.farEnd()
                            .lineOf(QStringLiteral("inbound/vless[vless-in]"),
                                    QStringLiteral("203.0.113.80:8080"), 0)
                            .isEmpty();
            },
            90000, timeline);
        timeline << QStringLiteral("%1 s  traffic through VLESS again")
                        .arg(double(since.elapsed()) / 1000, 0, 'f', 1);
        qInfo().noquote() << "the timeline:\n  " + timeline.join(QStringLiteral("\n  "));
        asker.kill();
        asker.waitForFinished();
        QVERIFY2(back, _story(client).constData());
        QVERIFY2(since.elapsed() <= 60000, "longer than a minute to get through again");
        const QStringList peers = _peersOfTheTestHost();
        qInfo().noquote() << "the test host was reached from:" << peers.join(QStringLiteral(", "));
        QVERIFY2(!peers.contains(QStringLiteral("10.44.0.2")), "a request got out in the clear");

        // UDP gets through again: the tunnel stays on VLESS, no new attempt.
        QVERIFY(world.farEnd().block(FarEnd::Blocked::nothing));
        const QList<qint64> engines = world.engines();
        QStringList after;
        _follow(
            client, since, [] { return false; }, 15000, after);
        QVERIFY2(after.isEmpty(), qPrintable(after.join(u'\n')));
        QCOMPARE(world.engines(), engines);
        world.crosses(QStringLiteral("SPEED falling back to VLESS"),
                      QStringLiteral("inbound/vless[vless-in]"));
        world.disconnects(client, QStringLiteral("after the fallback"));

        // The next connect on this network starts with what got through, though UDP would now.
        QVERIFY(client.press(QStringLiteral("Подключить")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), _story(client).constData());
        world.crosses(QStringLiteral("the next connect on this network"),
                      QStringLiteral("inbound/vless[vless-in]"));
        world.disconnects(client, QStringLiteral("the next connect"));
    }

    // sing-box killed hard under the service: traffic through the tunnel again within 5 s.
    void theEngineKilledHardIsBackWithinFiveSeconds()
    {
        RealEngineWorld &world = *_world;
        ServiceUnderUnit service(world.network(), world.singBox(), world.farEnd().certificate());
        QVERIFY2(service.ready(), qPrintable(service.log()));
        world.serve(true);
        DrivenClient client(world.network(), world.layout(), {true, service.socket()}, world.settings(false),
                            RealEngineWorld::signInLink(QStringLiteral("full-key")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.errors()));
        QVERIFY(_trafficFlows(5000));
        const QList<qint64> engines = world.engines();
        QCOMPARE(engines.size(), 1);
        QElapsedTimer since;
        since.start();
        ::kill(pid_t(engines.first()), SIGKILL);
        QVERIFY(
            QTest::qWaitFor([&] { return world.engines() != engines && !world.engines().isEmpty(); }, 10000));
        QVERIFY(_trafficFlows(10000));
        qInfo().noquote() << QStringLiteral(
                                 "sing-box killed hard: traffic through the tunnel again after %1 s")
                                 .arg(double(since.elapsed()) / 1000, 0, 'f', 1);
        QVERIFY(since.elapsed() <= 5000);
        world.disconnects(client, QStringLiteral("after the kill"));
    }

    // The subscription server gone while the exit works: no alarm. Traffic keeps flowing, so
    // the health probes the exit, never the server.
    void aSilentSubscriptionServerRaisesNoAlarm()
    {
        RealEngineWorld &world = *_world;
        world.serve(true);
        DrivenClient client(world.network(), world.layout(), {}, world.settings(),
                            RealEngineWorld::signInLink(QStringLiteral("full-key")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.errors()));
        world.subscriptions().setResponse(ScriptedResponse::neverAnswer());
        const int questions = world.dns().questions();
        QElapsedTimer since;
        since.start();
        QStringList timeline;
        bool calm = true;
        _follow(
            client, since,
            [&] {
                const QString headline = client.headline();
                if (calm && headline != QStringLiteral("Защищено")) {
                    calm = false;
                    timeline << QStringLiteral("%1 s  headline \"%2\"")
                                    .arg(double(since.elapsed()) / 1000, 0, 'f', 1)
                                    .arg(headline);
                }
                world.reachTestHost();
                return !calm || since.elapsed() > 40000;
            },
            45000, timeline);
        QVERIFY2(calm && timeline.isEmpty(),
                 (timeline.join(u'\n').toLocal8Bit() + '\n' + _story(client)).constData());
        qInfo().noquote() << QStringLiteral(
                                 "40 s with the subscription server silent: \"Защищено\" throughout, "
                                 "probes of the exit meanwhile: %1")
                                 .arg(world.dns().questions() - questions);
        world.serve(true);
        world.disconnects(client, QStringLiteral("after the silent server"));
    }

    // The default route goes and comes back, as when the machine changes networks: the
    // tunnel comes back without a word from the user.
    void aNetworkThatGoesAndComesBackIsFollowed()
    {
        RealEngineWorld &world = *_world;
        world.serve(true);
        DrivenClient client(world.network(), world.layout(), {}, world.settings(),
                            RealEngineWorld::signInLink(QStringLiteral("full-key")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.errors()));
        QVERIFY(_trafficFlows(5000));
        // Both default routes, as a machine that leaves its network loses them.
        const auto route = [&](const char *verb) {
            for (const auto &[family, gateway] :
                 {std::pair{"-4", "10.44.0.1"}, std::pair{"-6", "2001:db8:44::1"}}) {
                QProcess ip;
                ip.start(QStringLiteral("ip"),
                         {QLatin1String(family), QStringLiteral("-n"), world.network().name(Space::client),
                          QStringLiteral("route"), QLatin1String(verb), QStringLiteral("default"),
                          QStringLiteral("via"), QLatin1String(gateway)});
                if (!ip.waitForFinished(10000) || ip.exitCode() != 0)
                    return false;
            }
            return true;
        };
        QElapsedTimer since;
        since.start();
        QVERIFY(route("del"));
        QStringList timeline{QStringLiteral("0.0 s  the default routes removed")};
        // Away long enough for anything to notice, traffic trying to go out meanwhile.
        _follow(
            client, since,
            [&] {
                world.reachTestHost();
                return since.elapsed() > 30000;
            },
            35000, timeline);
        QVERIFY(route("add"));
        timeline
            << QStringLiteral("%1 s  the default routes back").arg(double(since.elapsed()) / 1000, 0, 'f', 1);
        const qint64 restored = since.elapsed();
        const bool back = _follow(
            client, since,
            [&] {
                return client.headline() == QStringLiteral("Защищено") &&
                       world.reachTestHost() == QLatin1String("through the tunnel");
            },
            60000, timeline);
        timeline << QStringLiteral("%1 s  traffic through the tunnel")
                        .arg(double(since.elapsed()) / 1000, 0, 'f', 1);
        qInfo().noquote() << "the timeline:\n  " + timeline.join(QStringLiteral("\n  "));
        QVERIFY2(back, _story(client).constData());
        qInfo().noquote() << QStringLiteral("back %1 s after the route was")
                                 .arg(double(since.elapsed() - restored) / 1000, 0, 'f', 1);
        world.disconnects(client, QStringLiteral("after the network came back"));
    }
};

QTEST_MAIN(RealEngineRecoveryTest)
#include "real_engine_recovery_test.moc"
