// The client with the real sing-box (scripts/real-engine; LUMIVA_SING_BOX names it), in
// network namespaces of the test's own, against a second real sing-box as the far end
// (RealEngineWorld). The client is its window (lumiva-client-driver) worked through its
// accessible interfaces; its subscription comes from a local server in the far space.
// Each connect fetches a page from the test host from inside the client's space and finds
// the far end's log line for it, which says what crossed the tunnel.
//
// It makes namespaces and TUN devices, so it runs as root; without root or the engine it
// skips in one line. One network, far end and subscription server serve every case.
#include "driven_client.h"
#include "real_engine_world.h"
#include "service_under_unit.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTest>

#include <csignal>
#include <memory>
#include <unistd.h>

using Space = TestNetwork::Space;
using Identity = DrivenClient::Identity;

class RealEngineTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RealEngineWorld> _world;

    // SPEED over AWG from the sign-in link's own connect, BUNKER over VLESS, then SPEED
    // through the shared Hysteria2 node of a subscription without AWG links.
    void _threeConnects(const Identity &identity, const QMap<QString, QString> &settings)
    {
        RealEngineWorld &world = *_world;
        world.serve(true);
        DrivenClient client(world.network(), world.layout(), identity, settings,
                            RealEngineWorld::signInLink(QStringLiteral("full-key")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")),
                 qPrintable(QJsonDocument(client.screen()).toJson() + u'\n' + client.errors()));
        world.crosses(QStringLiteral("SPEED over AWG"), QStringLiteral("endpoint/wireguard[wg-in]"));
        world.disconnects(client, QStringLiteral("SPEED over AWG"));

        QVERIFY(client.press(QStringLiteral("BUNKER")));
        QVERIFY(client.press(QStringLiteral("Подключить")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.alerts()));
        world.crosses(QStringLiteral("BUNKER over VLESS"), QStringLiteral("inbound/vless[vless-in]"));
        world.disconnects(client, QStringLiteral("BUNKER"));

        QVERIFY(client.press(QStringLiteral("SPEED")));
        world.serve(false);
        client.hand(RealEngineWorld::signInLink(QStringLiteral("hysteria-key")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.alerts()));
        world.crosses(QStringLiteral("SPEED over Hysteria2"), QStringLiteral("inbound/hysteria2[hy2-in]"));
        world.disconnects(client, QStringLiteral("SPEED over Hysteria2"));
    }

private slots:
    void initTestCase()
    {
        if (const QString why = RealEngineWorld::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        _world = std::make_unique<RealEngineWorld>(qEnvironmentVariable("LUMIVA_SING_BOX"));
        QVERIFY2(_world->error().isEmpty(), qPrintable(_world->error()));
        // Without a tunnel the test host answers the client directly: what a leak looks like.
        QCOMPARE(_world->reachTestHost(), QStringLiteral("in the clear, seen from 10.44.0.2"));
    }

    void cleanup()
    {
        if (_world)
            _world->clearUp();
    }

    void cleanupTestCase() { _world.reset(); }

    // Root, sing-box in the client's own process.
    void threeConnectsWithTheRunnerInTheClient() { _threeConnects({}, _world->settings()); }

    // The account without rights, through the engine service.
    void threeConnectsThroughTheServiceAsAnAccountWithoutRights()
    {
        ServiceUnderUnit service(_world->network(), _world->singBox(), _world->farEnd().certificate());
        QVERIFY2(service.ready(), qPrintable(service.log()));
        qInfo().noquote() << "lumiva-vpn-service runs" << service.how();
        _threeConnects({true, service.socket()}, _world->settings(false));
    }

    // The service killed hard takes its engine with it (which still removes its rules), and
    // the client says so.
    void theServiceKilledHardTakesItsEngine()
    {
        RealEngineWorld &world = *_world;
        ServiceUnderUnit service(world.network(), world.singBox(), world.farEnd().certificate());
        QVERIFY2(service.ready(), qPrintable(service.log()));
        world.serve(true);
        DrivenClient client(world.network(), world.layout(), {true, service.socket()}, world.settings(false),
                            RealEngineWorld::signInLink(QStringLiteral("full-key")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.alerts()));
        QCOMPARE(world.engines().size(), 1);

        service.killHard();
        QVERIFY(QTest::qWaitFor([&] { return world.engines().isEmpty(); }, 5000));
        QVERIFY2(world.routingRestored(), qPrintable(world.routing()));
        QVERIFY(QTest::qWaitFor(
            [&] { return client.alerts().contains(QStringLiteral("Связь со службой Lumiva VPN потеряна")); },
            5000));
        QVERIFY(client.headline() != QStringLiteral("Защищено"));
        qInfo().noquote() << "the client says:" << client.headline() << "/" << client.alerts();
    }

    // sing-box killed hard leaves its rules behind; the client starts it again by itself, and
    // that start cleans them up.
    void theEngineKilledHardComesBackByItself()
    {
        RealEngineWorld &world = *_world;
        world.serve(true);
        DrivenClient client(world.network(), world.layout(), {}, world.settings(),
                            RealEngineWorld::signInLink(QStringLiteral("full-key")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.alerts()));
        const QList<qint64> engines = world.engines();
        QCOMPARE(engines.size(), 1);

        ::kill(pid_t(engines.first()), SIGKILL);
        // The client brings it back by itself: a new engine, whose start clears what the
        // killed one left in the routing.
        QVERIFY2(
            QTest::qWaitFor([&] { return world.engines() != engines && !world.engines().isEmpty(); }, 10000),
            qPrintable(client.headline()));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")),
                 QJsonDocument(client.screen()).toJson().constData());
        world.crosses(QStringLiteral("SPEED over AWG after the kill"),
                      QStringLiteral("endpoint/wireguard[wg-in]"));
        world.disconnects(client, QStringLiteral("after the kill"));
    }

    // Without the service and without rights, sing-box could not make its TUN device: the
    // client says so at once, in Russian, with the way out, and starts no engine.
    void noRightsAndNoServiceFailsAtOnce()
    {
        RealEngineWorld &world = *_world;
        world.serve(true);
        QElapsedTimer clock;
        clock.start();
        DrivenClient client(world.network(), world.layout(), {true, {}}, world.settings(),
                            RealEngineWorld::signInLink(QStringLiteral("full-key")));
        QVERIFY(QTest::qWaitFor([&] { return client.alerts().contains(QStringLiteral("Нет прав")); }, 10000));
        qInfo().noquote() << "after" << clock.elapsed() << "ms the client says:" << client.alerts();
        QCOMPARE(client.alerts(),
                 QStringLiteral("Нет прав на создание туннеля: sing-box не может создать TUN-устройство. "
                                "Установите службу Lumiva VPN или запустите клиент от имени root."));
        QCOMPARE(client.headline(), QStringLiteral("Готов"));
        QVERIFY(world.engines().isEmpty());
        QCOMPARE(world.routing(), world.baseline());
    }
};

QTEST_GUILESS_MAIN(RealEngineTest)
#include "real_engine_test.moc"
