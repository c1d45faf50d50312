// Latency probing against real loopback sockets, and its loop on virtual time.
#include "controllers/vpn_controller.h"
#include "support/fake_platform.h"
#include "support/virtual_clock.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace std::chrono_literals;

struct VpnControllerTestAccess {
    static void setCatalogue(VpnController &controller, QList<ServerNode> servers)
    {
        controller._servers = std::move(servers);
        controller._selectedServer = controller._servers.first();
    }
    static QCoro::Task<> sweep(VpnController &controller)
    {
        return controller._measureAllServers(controller._pingGeneration);
    }
    static QCoro::Task<std::optional<int>> measurePing(VpnController &controller, QString host, int port)
    {
        return controller._measurePing(host, port);
    }
    static std::optional<std::pair<QString, int>> endpoint(const std::optional<QString> &link)
    {
        const auto found = VpnController::_extractEndpoint(link);
        if (!found)
            return std::nullopt;
        return std::make_pair(found->host, found->port);
    }
};
using Access = VpnControllerTestAccess;

char *toString(ServerHealth health) { return qstrdup(qPrintable(textForm(health))); }

namespace {

// Injected measure: host "ms<N>.test" answers N ms, any other host answers nothing;
// every answer comes after `delay` of virtual time.
struct ScriptedMeasure {
    static inline VirtualClock *clock = nullptr;
    static inline std::chrono::milliseconds delay{0};
    static inline QList<qint64> startedAt;

    static QCoro::Task<std::optional<int>> measure(QString host, int)
    {
        startedAt.append(clock->nowMs());
        if (delay > 0ms)
            co_await clock->sleep(delay);
        bool isNumber = false;
        const int ms = host.section(QLatin1Char('.'), 0, 0).mid(2).toInt(&isNumber);
        co_return isNumber &&host.startsWith(QLatin1String("ms")) ? std::optional<int>(ms) : std::nullopt;
    }
};

ServerNode node(const QString &id, std::optional<QString> link, int ms = 777,
                ServerHealth health = ServerHealth::stable, const QString &name = QStringLiteral("Node"))
{
    return ServerNode(id, QStringLiteral("TST"), name, QStringLiteral("Testland"), QStringLiteral("ОСНОВНОЙ"),
                      ms, health, std::move(link), std::nullopt, std::nullopt);
}

QString vlessTo(const QString &host, int port)
{
    return QStringLiteral("vless://5f0c@%1:%2?security=reality&type=tcp#Node").arg(host).arg(port);
}

QString awgLink(const QString &scheme, const QString &conf)
{
    return scheme + QStringLiteral("://") +
           QString::fromLatin1(
               conf.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral("#AWG");
}

// A port on which nothing listens: bound once, then released.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

class ProbingTest : public QObject {
    Q_OBJECT

    VirtualClock *clock = nullptr;

    std::unique_ptr<VpnController> makeController(bool scripted)
    {
        ControllerServices services;
        services.clock = clock;
        services.platform = std::make_unique<FakePlatform>();
        if (scripted)
            services.measure = &ScriptedMeasure::measure;
        return std::make_unique<VpnController>(std::move(services));
    }

private slots:
    void init()
    {
        clock = new VirtualClock;
        ScriptedMeasure::clock = clock;
        ScriptedMeasure::delay = 0ms;
        ScriptedMeasure::startedAt.clear();
    }
    void cleanup()
    {
        delete clock;
        clock = nullptr;
    }

    void loopbackSweepGradesByConnectTime()
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> accepted;
        QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&] {
            while (listener.hasPendingConnections())
                accepted.append(listener.nextPendingConnection());
        });
        auto controller = makeController(false);
        Access::setCatalogue(*controller,
                             {node("open", vlessTo("127.0.0.1", listener.serverPort()), 99999),
                              node("refused", vlessTo("127.0.0.1", closedPort())),
                              node("no-scheme", QStringLiteral("127.0.0.1:443")), ServerNode::placeholder()});
        QSignalSpy notified(controller.get(), &VpnController::changed);

        QCoro::waitFor(Access::sweep(*controller));

        const QList<ServerNode> servers = controller->servers();
        QCOMPARE(servers.size(), 4);
        // Graded by the real connect time, however slow this machine is right now.
        const int measured = servers[0].ms();
        QVERIFY2(measured >= 0 && measured < 3000, qPrintable(QString::number(measured)));
        QCOMPARE(servers[0].health(), measured <= 120   ? ServerHealth::live
                                      : measured <= 350 ? ServerHealth::stable
                                                        : ServerHealth::busy);
        QCOMPARE(servers[1].health(), ServerHealth::busy);
        QCOMPARE(servers[1].ms(), 777);
        QCOMPARE(servers[2].health(), ServerHealth::stable);
        QCOMPARE(servers[2].ms(), 777);
        QCOMPARE(servers[3].health(), ServerNode::placeholder().health());
        QCOMPARE(servers[3].ms(), ServerNode::placeholder().ms());
        QCOMPARE(controller->selectedServer().ms(), servers[0].ms());
        QCOMPARE(notified.size(), 1);

        // The probe closed its connection without sending a byte.
        QTRY_COMPARE(accepted.size(), 1);
        QTRY_COMPARE(accepted[0]->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(accepted[0]->readAll(), QByteArray());
    }

    void connectGivesUpAfterThreeSecondsOfClockTime()
    {
        // A listener that accepts nothing, with its queue full: further connects hang.
        QTcpServer listener;
        listener.setListenBacklogSize(0);
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        listener.pauseAccepting();
        std::vector<std::unique_ptr<QTcpSocket>> filling;
        for (int i = 0; i < 3; ++i) {
            filling.push_back(std::make_unique<QTcpSocket>());
            filling.back()->connectToHost(QHostAddress::LocalHost, listener.serverPort());
        }
        QTest::qWait(50);
        auto controller = makeController(false);

        QCoro::Task<std::optional<int>> probe =
            Access::measurePing(*controller, QStringLiteral("127.0.0.1"), listener.serverPort());
        QTest::qWait(100);
        QVERIFY(!probe.isReady());
        clock->advance(2999ms);
        QVERIFY(!probe.isReady());
        clock->advance(1ms);
        QVERIFY(probe.isReady());
        QVERIFY(!QCoro::waitFor(probe));
    }

    void gradesByTime_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<ServerHealth>("health");
        QTest::addColumn<int>("ms");
        QTest::newRow("120 ms") << "ms120.test" << ServerHealth::live << 120;
        QTest::newRow("121 ms") << "ms121.test" << ServerHealth::stable << 121;
        QTest::newRow("350 ms") << "ms350.test" << ServerHealth::stable << 350;
        QTest::newRow("351 ms") << "ms351.test" << ServerHealth::busy << 351;
        QTest::newRow("no connection keeps ms") << "silent.test" << ServerHealth::busy << 777;
    }
    void gradesByTime()
    {
        QFETCH(QString, host);
        QFETCH(ServerHealth, health);
        QFETCH(int, ms);
        auto controller = makeController(true);
        Access::setCatalogue(*controller, {node("sub-0", vlessTo(host, 443), 777, ServerHealth::live)});

        QCoro::waitFor(Access::sweep(*controller));

        QCOMPARE(controller->servers().first().health(), health);
        QCOMPARE(controller->servers().first().ms(), ms);
    }

    void extractsEndpoints_data()
    {
        QTest::addColumn<std::optional<QString>>("link");
        QTest::addColumn<QString>("host"); // empty: no endpoint
        QTest::addColumn<int>("port");
        const QString ipv6Conf = QStringLiteral(
            "[Interface]\nPrivateKey = x\n[Peer]\nPublicKey = y\nEndpoint = [2001:db8::7]:51820\n");
        const QString plainConf = QStringLiteral("[Peer]\n  endpoint=203.0.113.9:51820  \n");
        auto row = [](const char *name, std::optional<QString> link, const QString &host, int port) {
            QTest::newRow(name) << link << host << port;
        };
        row("user info, port and query",
            QStringLiteral("vless://uuid@edge.example:8443?security=reality&sni=a.example#Амстердам"),
            "edge.example", 8443);
        row("no port is 443", QStringLiteral("vless://uuid@edge.example?type=tcp#X"), "edge.example", 443);
        row("hysteria2", QStringLiteral("hysteria2://secret@hy.example:9443/?sni=x#Y"), "hy.example", 9443);
        row("bracketed IPv6", QStringLiteral("vless://uuid@[2001:db8::1]:8443#V6"), "2001:db8::1", 8443);
        row("no ://", QStringLiteral("edge.example:8443"), "", 0);
        row("port 0", QStringLiteral("vless://uuid@edge.example:0"), "", 0);
        row("empty host", QStringLiteral("vless://uuid@:443"), "", 0);
        row("empty link", QString(), "", 0);
        row("no link", std::nullopt, "", 0);
        row("bad port", QStringLiteral("vless://uuid@edge.example:99999"), "", 0);
        row("AWG bracketed IPv6 endpoint", awgLink("awg", ipv6Conf), "2001:db8::7", 443);
        row("amnezia lower-case endpoint", awgLink("amnezia", plainConf), "203.0.113.9", 443);
        row("AWG without endpoint", awgLink("awg", QStringLiteral("[Peer]\nPublicKey = y\n")), "", 0);
        row("AWG endpoint without port", awgLink("awg", QStringLiteral("Endpoint = host.example\n")), "", 0);
        row("AWG not Base64", QStringLiteral("awg://***#X"), "", 0);
    }
    void extractsEndpoints()
    {
        QFETCH(std::optional<QString>, link);
        QFETCH(QString, host);
        QFETCH(int, port);
        const auto endpoint = Access::endpoint(link);
        if (host.isEmpty()) {
            QVERIFY(!endpoint);
            return;
        }
        QVERIFY(endpoint);
        QCOMPARE(endpoint->first, host);
        QCOMPARE(endpoint->second, port);
    }

    void sweepUpdatesTheCatalogueCurrentAtItsEnd()
    {
        ScriptedMeasure::delay = 1s;
        auto controller = makeController(true);
        Access::setCatalogue(*controller, {node("sub-0", vlessTo("ms10.test", 443)),
                                           node("sub-1", vlessTo("ms20.test", 443))});
        controller->selectServer(controller->servers()[1]);
        QSignalSpy notified(controller.get(), &VpnController::changed);

        QCoro::Task<> sweep = Access::sweep(*controller);
        // A rebuild during the sweep: sub-0 reused by a new entry, sub-1 gone.
        Access::setCatalogue(*controller, {node("sub-0", vlessTo("ms999.test", 443), 5000, ServerHealth::busy,
                                                QStringLiteral("Rebuilt")),
                                           node("sub-2", vlessTo("ms30.test", 443), 555)});
        controller->selectServer(node("sub-1", vlessTo("ms20.test", 443)));
        notified.clear();
        clock->advance(1s);
        QCoro::waitFor(sweep);

        const QList<ServerNode> servers = controller->servers();
        QCOMPARE(servers.size(), 2);
        QCOMPARE(servers[0].name(), QStringLiteral("Rebuilt"));
        QCOMPARE(servers[0].ms(), 10);
        QCOMPARE(servers[0].health(), ServerHealth::live);
        QCOMPARE(servers[1].ms(), 555);
        QCOMPARE(servers[1].health(), ServerHealth::stable);
        QCOMPARE(controller->selectedServer().id(), QStringLiteral("sub-1"));
        QCOMPARE(controller->selectedServer().ms(), 777);
        QCOMPARE(controller->selectedServer().health(), ServerHealth::stable);
        QCOMPARE(notified.size(), 1);
    }

    void laterEntryWinsASharedIdAndSelectionFollows()
    {
        auto controller = makeController(true);
        Access::setCatalogue(*controller, {node("dup", vlessTo("ms10.test", 443)),
                                           node("dup", vlessTo("ms500.test", 443), 40)});

        QCoro::waitFor(Access::sweep(*controller));

        for (const ServerNode &entry : controller->servers()) {
            QCOMPARE(entry.ms(), 500);
            QCOMPARE(entry.health(), ServerHealth::busy);
        }
        QCOMPARE(controller->selectedServer().ms(), 500);
    }

    void loopSweepsTwoSecondsAfterStartThenTenAfterEachSweepEnds()
    {
        ScriptedMeasure::delay = 3s; // every sweep lasts three seconds
        auto controller = makeController(true);
        Access::setCatalogue(*controller, {node("sub-0", vlessTo("ms50.test", 443))});
        QSignalSpy notified(controller.get(), &VpnController::changed);

        clock->advance(1999ms);
        QVERIFY(ScriptedMeasure::startedAt.isEmpty());
        clock->advance(1ms);
        QCOMPARE(ScriptedMeasure::startedAt, QList<qint64>{2000});
        clock->advance(3s);
        QCOMPARE(notified.size(), 1);
        QCOMPARE(controller->servers().first().ms(), 50);
        clock->advance(9999ms);
        QCOMPARE(ScriptedMeasure::startedAt.size(), 1);
        clock->advance(1ms);
        QCOMPARE(ScriptedMeasure::startedAt, (QList<qint64>{2000, 15000}));
    }

    void disposeDuringASweepEndsProbing()
    {
        ScriptedMeasure::delay = 1s;
        auto controller = makeController(true);
        Access::setCatalogue(*controller, {node("sub-0", vlessTo("ms50.test", 443))});

        clock->advance(2s);
        QCOMPARE(ScriptedMeasure::startedAt.size(), 1);
        controller->dispose();
        clock->advance(60s);

        QCOMPARE(controller->servers().first().ms(), 777);
        QCOMPARE(controller->servers().first().health(), ServerHealth::stable);
        QCOMPARE(ScriptedMeasure::startedAt.size(), 1);
    }
};

QTEST_GUILESS_MAIN(ProbingTest)
#include "probing_test.moc"
