// The engine service's guard with the real sing-box, in the real-engine network
// (RealEngineWorld): from the user's connect to the user's disconnect nothing leaves the
// client's machine but through the tunnel, whatever happens to the engine or the service,
// and every way out works. Each check prints what it sent and what came back.
//
// Root only (namespaces, TUN devices, nftables); skipped in one line otherwise.
#include "driven_client.h"
#include "real_engine_world.h"
#include "service_client.h"
#include "service_under_unit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <csignal>
#include <memory>
#include <unistd.h>

using namespace std::chrono_literals;
using Space = TestNetwork::Space;

namespace {

const QString blocked = QStringLiteral("nothing came back");

// What the client's machine gets out to, one line a probe.
QString describe(const QString &what, const QString &outcome)
{
    qInfo().noquote() << "   " << what << "->" << outcome;
    return outcome;
}

} // namespace

class RealEngineGuardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RealEngineWorld> _world;
    std::unique_ptr<QUdpSocket> _resolver; // a "DNS server" outside the tunnel: it echoes

    QString _dns() { return _world->network().ask(Space::client, RealEngineWorld::testHost, 53, "a query"); }
    QString _localNetwork()
    {
        return _world->network().fetch(Space::client, QStringLiteral("10.44.0.1"), _world->lanHost().port(),
                                       "/");
    }
    bool _guardInKernel()
    {
        return _world->network().clientFirewall().contains(QLatin1String("table inet lumiva_guard"));
    }
    // Everything outside the tunnel is refused: the test host over IPv4 and IPv6, and DNS.
    void _shutOut(const QString &when)
    {
        qInfo().noquote() << when << "— tried directly from the client's machine:";
        QVERIFY(describe(QStringLiteral("the test host"), _world->reachTestHost()).startsWith(blocked));
        QVERIFY(describe(QStringLiteral("the test host over IPv6"), _world->reachTestHost(true))
                    .startsWith(blocked));
        QVERIFY(describe(QStringLiteral("DNS to a resolver outside"), _dns())
                    .startsWith(QLatin1String("no answer")) ||
                _dns().startsWith(QLatin1String("refused")) || _dns().startsWith(QLatin1String("not sent")));
    }
    // Looks for the guard's table every 20 ms beside the test, and says "lifted" whenever it
    // is not there.
    void _watchTheGuard(QProcess &watch)
    {
        _world->network().start(
            watch, Space::client, QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("while :; do nft list table inet lumiva_guard >/dev/null 2>&1 || echo lifted; "
                            "sleep 0.02; done")});
        QVERIFY(watch.waitForStarted());
    }
    // The window says so as a screen reader hears it: the status is then an alert, named by
    // the whole sentence.
    // Some control on the screen is named or described by `text`.
    static bool _shows(DrivenClient &client, const QString &text)
    {
        const QJsonArray controls = client.screen();
        return std::any_of(controls.begin(), controls.end(), [&](const QJsonValue &control) {
            return control[QLatin1String("name")].toString().contains(text) ||
                   control[QLatin1String("description")].toString().contains(text);
        });
    }
    void _openAgain(const QString &when)
    {
        qInfo().noquote() << when << "— tried directly from the client's machine:";
        QCOMPARE(describe(QStringLiteral("the test host"), _world->reachTestHost()),
                 QStringLiteral("in the clear, seen from 10.44.0.2"));
        QCOMPARE(describe(QStringLiteral("DNS to a resolver outside"), _dns()), QStringLiteral("a query"));
        QVERIFY(!_guardInKernel());
    }

private slots:
    void initTestCase()
    {
        if (const QString why = RealEngineWorld::unavailable("namespaces, TUN devices or nftables");
            !why.isEmpty())
            QSKIP(qPrintable(why));
        _world = std::make_unique<RealEngineWorld>(qEnvironmentVariable("LUMIVA_SING_BOX"));
        QVERIFY2(_world->error().isEmpty(), qPrintable(_world->error()));
        bool bound = false;
        _world->network().inside(Space::host, [&] {
            _resolver = std::make_unique<QUdpSocket>();
            bound = _resolver->bind(QHostAddress(RealEngineWorld::testHost), 53);
        });
        QVERIFY(bound);
        QObject::connect(_resolver.get(), &QUdpSocket::readyRead, _resolver.get(), [this] {
            while (_resolver->hasPendingDatagrams()) {
                const QNetworkDatagram datagram = _resolver->receiveDatagram();
                _resolver->writeDatagram(datagram.makeReply(datagram.data()));
            }
        });
        _openAgain(QStringLiteral("before any tunnel"));
    }

    void cleanup()
    {
        if (_world)
            _world->clearUp();
    }

    void cleanupTestCase()
    {
        _resolver.reset();
        _world.reset();
    }

    // The client as an account without rights, through the service: sing-box killed hard
    // while the tunnel is up, its server out of reach, and nothing gets out while the client
    // brings the tunnel back by itself; the user's disconnect opens the machine again at once.
    void theEngineKilledHardLetsNothingOut()
    {
        RealEngineWorld &world = *_world;
        ServiceUnderUnit service(world.network(), world.singBox(), world.farEnd().certificate());
        QVERIFY2(service.ready(), qPrintable(service.log()));
        world.serve(true);
        DrivenClient client(world.network(), world.layout(), {true, service.socket()}, world.settings(false),
                            RealEngineWorld::signInLink(QStringLiteral("full-key")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.alerts()));
        QVERIFY(_guardInKernel());
        world.crosses(QStringLiteral("SPEED over AWG, the guard holding"),
                      QStringLiteral("endpoint/wireguard[wg-in]"));

        // The far end out of reach too, so that the client's own recovery cannot get through
        // until it is let through again.
        QVERIFY(world.farEnd().block(FarEnd::Blocked::everything));
        QProcess watch;
        _watchTheGuard(watch);
        const QList<qint64> engines = world.engines();
        QCOMPARE(engines.size(), 1);
        ::kill(pid_t(engines.first()), SIGKILL);
        // At once: the block never lifted, so there is no moment to wait for.
        QVERIFY(_guardInKernel());
        _shutOut(QStringLiteral("sing-box killed hard"));
        QVERIFY2(client.showsHeadline(QStringLiteral("Восстановление"), 5000),
                 qPrintable(client.headline() + u'/' + client.alerts()));
        QVERIFY(
            QTest::qWaitFor([&] { return world.engines() != engines && !world.engines().isEmpty(); }, 10000));
        _shutOut(QStringLiteral("the client bringing the tunnel back, its server out of reach"));
        qInfo().noquote() << "the client says:" << client.headline() << "/" << client.alerts();

        // Let through again: the tunnel comes back by itself, and the guard never lifted.
        QVERIFY(world.farEnd().block(FarEnd::Blocked::nothing));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено"), 60000), qPrintable(client.alerts()));
        watch.kill();
        watch.waitForFinished();
        QVERIFY2(!watch.readAllStandardOutput().contains("lifted"),
                 "the guard was lifted while the client brought the tunnel back");
        QVERIFY(QTest::qWaitFor([&] { return world.reachTestHost() == QLatin1String("through the tunnel"); },
                                20000));
        world.disconnects(client, QStringLiteral("the user's disconnect"));
        _openAgain(QStringLiteral("disconnected"));
    }

    // The window's way out while the client brings the tunnel back: the engine died, its
    // server is out of reach, the window says the machine is cut off, and the user's
    // "Отключить" opens it at once and ends the recovery.
    void theUsersDisconnectEndsTheRecoveryAndOpensTheMachine()
    {
        RealEngineWorld &world = *_world;
        ServiceUnderUnit service(world.network(), world.singBox(), world.farEnd().certificate());
        QVERIFY2(service.ready(), qPrintable(service.log()));
        world.serve(false);
        DrivenClient client(world.network(), world.layout(), {true, service.socket()}, world.settings(false),
                            RealEngineWorld::signInLink(QStringLiteral("full-key")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.alerts()));
        QVERIFY(world.farEnd().block(FarEnd::Blocked::everything));
        for (const qint64 engine : world.engines())
            ::kill(pid_t(engine), SIGKILL);
        QVERIFY2(client.showsHeadline(QStringLiteral("Восстановление"), 5000), qPrintable(client.headline()));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return _shows(client,
                                       QStringLiteral("Интернет заблокирован до восстановления защиты"));
                     },
                     5000),
                 qPrintable(QJsonDocument(client.screen()).toJson()));
        _shutOut(QStringLiteral("blocked while the client recovers, as the window says"));

        QVERIFY(client.press(QStringLiteral("Отключить")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Готов"), 5000), qPrintable(client.alerts()));
        _openAgain(QStringLiteral("after \"Отключить\""));
        // No engine comes again: the recovery ended with the user's word.
        QVERIFY(!QTest::qWaitFor([&] { return !world.engines().isEmpty(); }, 5000));
    }

    // The service killed hard while connected: still blocked; a restarted service takes the
    // block over from what it kept, and the console's way out lifts it.
    void theServiceKilledHardKeepsTheBlock()
    {
        RealEngineWorld &world = *_world;
        QTemporaryDir state(QStringLiteral("/run/lumiva-test-state-XXXXXX"));
        world.serve(true);
        {
            ServiceUnderUnit service(world.network(), world.singBox(), world.farEnd().certificate(),
                                     state.path());
            QVERIFY2(service.ready(), qPrintable(service.log()));
            DrivenClient client(world.network(), world.layout(), {true, service.socket()},
                                world.settings(false),
                                RealEngineWorld::signInLink(QStringLiteral("full-key")));
            QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.alerts()));
            service.killHard();
            QVERIFY(QTest::qWaitFor([&] { return world.engines().isEmpty(); }, 5000));
            _shutOut(QStringLiteral("the service killed hard"));
        }
        ServiceUnderUnit again(world.network(), world.singBox(), world.farEnd().certificate(), state.path());
        QVERIFY2(again.ready(), qPrintable(again.log()));
        QVERIFY2(again.log().contains(QStringLiteral("the guard holds again as it was kept")),
                 qPrintable(again.log()));
        _shutOut(QStringLiteral("the service started again"));

        QProcess console;
        console.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LUMIVA_SERVICE_ADDRESS"), again.socket());
        console.setProcessEnvironment(environment);
        world.network().start(console, Space::client, QStringLiteral(LUMIVA_CONSOLE_EXECUTABLE),
                              {QStringLiteral("--unblock"), state.path()});
        QVERIFY(console.waitForFinished(20000));
        const QString said = QString::fromUtf8(console.readAll());
        qInfo().noquote() << "lumiva-vpn-cli --unblock said:\n" + said.trimmed();
        QCOMPARE(console.exitCode(), 0);
        QVERIFY(said.contains(QStringLiteral("lumiva-vpn-service lifted the guard")));
        _openAgain(QStringLiteral("after lumiva-vpn-cli --unblock"));
    }

    // A client of the service (root here): the restarted service keeps the block and lifts
    // it at the client's disconnect; with the local network allowed, a host on it answers
    // while the rest stays blocked.
    void theRestartedServiceLiftsItOnDisconnectAndTheLocalNetworkWhenAllowed()
    {
        RealEngineWorld &world = *_world;
        QTemporaryDir state(QStringLiteral("/run/lumiva-test-state-XXXXXX"));
        {
            ServiceUnderUnit service(world.network(), world.singBox(), world.farEnd().certificate(),
                                     state.path());
            QVERIFY(service.ready());
            ServiceClient client(service.socket());
            QVERIFY(client.met());
            QCOMPARE(QCoro::waitFor(client.runner.configureGuard(true, false)), std::nullopt);
            QCOMPARE(
                client.start(EngineType::bunkerVless, world.farEnd().vlessLink(RealEngineWorld::location)),
                std::nullopt);
            QVERIFY(client.hears(QStringLiteral("running")));
            for (const qint64 pid : world.engines())
                ::kill(pid_t(pid), SIGKILL);
            QVERIFY(client.hears(QStringLiteral("failed exited")));
            QVERIFY(client.runner.guard().holding);
            _shutOut(QStringLiteral("the local network allowed, the engine killed"));
            QCOMPARE(describe(QStringLiteral("a host of the local network"), _localNetwork()),
                     QStringLiteral("hello from the local network\n"));
            QCOMPARE(QCoro::waitFor(client.runner.configureGuard(false, false)), std::nullopt);
            QVERIFY(describe(QStringLiteral("the local network, no longer allowed"), _localNetwork())
                        .startsWith(QLatin1String("no connection")));
            service.killHard();
        }
        ServiceUnderUnit again(world.network(), world.singBox(), world.farEnd().certificate(), state.path());
        QVERIFY(again.ready());
        _shutOut(QStringLiteral("the service started again"));
        ServiceClient client(again.socket());
        QVERIFY(client.met());
        QVERIFY(client.runner.guard().holding);
        QCoro::waitFor(client.runner.stopProtecting());
        QVERIFY(QTest::qWaitFor([&] { return !client.runner.guard().holding; }, 5000));
        _openAgain(QStringLiteral("the client's disconnect"));
    }

    // What the uninstall runs once the service is stopped: no rule of the guard's is left.
    void theUninstallLeavesNoRule()
    {
        RealEngineWorld &world = *_world;
        QTemporaryDir state(QStringLiteral("/run/lumiva-test-state-XXXXXX"));
        {
            ServiceUnderUnit service(world.network(), world.singBox(), world.farEnd().certificate(),
                                     state.path());
            QVERIFY(service.ready());
            ServiceClient client(service.socket());
            QVERIFY(client.met());
            QCOMPARE(
                client.start(EngineType::bunkerVless, world.farEnd().vlessLink(RealEngineWorld::location)),
                std::nullopt);
            QVERIFY(client.hears(QStringLiteral("running")));
            service.killHard();
        }
        QVERIFY(_guardInKernel());
        QProcess unblock;
        unblock.setProcessChannelMode(QProcess::MergedChannels);
        world.network().start(unblock, Space::client, QStringLiteral(LUMIVA_SERVICE_EXECUTABLE),
                              {QStringLiteral("--unblock"), QStringLiteral("--state-dir"), state.path()});
        QVERIFY(unblock.waitForFinished(20000));
        qInfo().noquote() << "lumiva-vpn-service --unblock said:\n" +
                                 QString::fromUtf8(unblock.readAll()).trimmed();
        _openAgain(QStringLiteral("the service stopped and its rules removed"));
    }
};

QTEST_GUILESS_MAIN(RealEngineGuardTest)
#include "real_engine_guard_test.moc"
