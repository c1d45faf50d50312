// Latency probing: the prober against real loopback sockets, and the controller
// taking its sweeps into the catalogue on virtual time.
#include "controllers/latency_prober.h"
#include "controllers/vpn_controller.h"
#include "support/fake_runner.h"
#include "support/virtual_clock.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace std::chrono_literals;

// Tests latency probing at two levels: a ProberHarness drives the prober alone over a catalogue
// the test fills, and makeController() builds a whole controller whose probes start as virtual
// time advances. Except in the two tests on real loopback sockets and the one on link parsing,
// answers come from ScriptedMeasure, which reads the wanted latency out of the host name. Its
// state is static and shared by the tests, so init() resets it and supplies a new clock before
// each test or data row. A scripted delay has to be set before the sweep starts, and it ends only
// when the test advances the clock.
char *toString(ServerHealth health) { return qstrdup(qPrintable(textForm(health))); }

namespace {

// Injected measure: host "ms<N>.test" answers N ms, any other host answers nothing;
// every answer comes after `delay` of virtual time.
struct ScriptedMeasure {
    // The measure is passed as a plain function with no object behind it, so everything it reads
    // or records has to be static.
    static inline VirtualClock *clock = nullptr;
    static inline std::chrono::milliseconds delay{0};
    // Virtual start time of each probe in starting order; the size doubles as the number of probes
    // made.
    static inline QList<qint64> startedAt;
    static inline int inFlight = 0;
    static inline int mostInFlight = 0;

    static QCoro::Task<std::optional<int>> measure(QString host, int)
    {
        startedAt.append(clock->nowMs());
        // The increment comes first, so the peak includes the probe that is just starting.
        mostInFlight = std::max(mostInFlight, ++inFlight);
        // With no delay the coroutine never suspends, so a test can wait for a sweep without
        // anyone advancing the clock.
        if (delay > 0ms)
            co_await clock->sleep(delay);
        --inFlight;
        bool isNumber = false;
        // "ms120.test" is cut to "ms120", then to "120", and answers 120; "silent.test" leaves
        // "lent", which is no number, and answers nothing.
        const int ms = host.section(QLatin1Char('.'), 0, 0).mid(2).toInt(&isNumber);
        co_return isNumber &&host.startsWith(QLatin1String("ms")) ? std::optional<int>(ms) : std::nullopt;
    }
};

// The default grade is stable because a failed connection gives busy: a node that was never probed
// can then be told from one that was refused.
ServerNode node(const QString &id, std::optional<QString> link, int ms = 777,
                ServerHealth health = ServerHealth::stable, const QString &name = QStringLiteral("Node"))
{
    return ServerNode(id, QStringLiteral("TST"), name, QStringLiteral("Testland"), ServerTier::main, ms,
                      health, std::move(link), std::nullopt, std::nullopt);
}

QString vlessTo(const QString &host, int port)
{
    return QStringLiteral("vless://5f0c@%1:%2?security=reality&type=tcp#Node").arg(host).arg(port);
}

// The whole config becomes the part after "://". URL-safe Base64 without padding keeps "/", "+"
// and "=" out of it, so only the "#" ends it.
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
    // Read before close(), because a server that is not listening reports port 0.
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

// A prober on its own: the test holds the catalogue it probes and every sweep's results.
struct ProberHarness {
    // The lambda reads the catalogue through this at each call, so tests may fill it after
    // construction, but the harness must stay at one address. Without a measure the prober opens
    // real sockets.
    explicit ProberHarness(VirtualClock &clock, LatencyProber::Measure measure = {})
        : prober(
              clock, [this] { return catalogue; }, std::move(measure))
    {
        QObject::connect(&prober, &LatencyProber::sweepFinished,
                         [this](const QHash<QString, ProbeResult> &results) { sweeps.append(results); });
    }
    QList<ServerNode> catalogue;
    LatencyProber prober;
    QList<QHash<QString, ProbeResult>> sweeps;
};

// The host is repeated in the name, so a test can tell which build of the catalogue an entry came
// from even when the ids are the same.
QList<ParsedLink> namedLinks(const QStringList &hosts)
{
    QList<ParsedLink> links;
    for (const QString &host : hosts)
        links.append(ParsedLink{QStringLiteral("Node ") + host, vlessTo(host, 443)});
    return links;
}

class ProbingTest : public QObject {
    Q_OBJECT

    VirtualClock *clock = nullptr;

    // A controller whose probes answer by ScriptedMeasure, with a catalogue built from
    // one named VLESS link per host: entries sub-0, sub-1, … at 25, 33, 41, … ms.
    std::unique_ptr<VpnController> makeController(const QStringList &hosts)
    {
        ControllerServices services;
        services.clock = clock;
        services.runner = std::make_unique<FakeRunner>();
        services.measure = &ScriptedMeasure::measure;
        auto controller = std::make_unique<VpnController>(std::move(services));
        controller->initWithToken(QStringLiteral("key"), std::nullopt, std::nullopt, std::nullopt,
                                  namedLinks(hosts));
        return controller;
    }

private slots:
    void init()
    {
        clock = new VirtualClock;
        ScriptedMeasure::clock = clock;
        ScriptedMeasure::delay = 0ms;
        ScriptedMeasure::startedAt.clear();
        ScriptedMeasure::inFlight = 0;
        ScriptedMeasure::mostInFlight = 0;
    }
    void cleanup()
    {
        // Controllers and harnesses are locals of the test functions, so they are already
        // destroyed when the clock they use goes, even after a failed check has returned early.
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
        ProberHarness h(*clock);
        h.catalogue = {node("open", vlessTo("127.0.0.1", listener.serverPort()), 99999),
                       node("refused", vlessTo("127.0.0.1", closedPort())),
                       node("no-scheme", QStringLiteral("127.0.0.1:443")), ServerNode::placeholder()};

        QCoro::waitFor(h.prober.sweep());

        QCOMPARE(h.sweeps.size(), 1);
        const QHash<QString, ProbeResult> &results = h.sweeps.first();
        QCOMPARE(results.size(), 4);
        // Graded by the real connect time, however slow this machine is right now.
        QVERIFY(results["open"].ms);
        const int measured = *results["open"].ms;
        QVERIFY2(measured >= 0 && measured < 3000, qPrintable(QString::number(measured)));
        QCOMPARE(results["open"].health, measured <= 120   ? ServerHealth::live
                                         : measured <= 350 ? ServerHealth::stable
                                                           : ServerHealth::busy);
        QCOMPARE(results["refused"].health, ServerHealth::busy);
        QVERIFY(!results["refused"].ms);
        // No endpoint: no connection attempted, the grade kept.
        QCOMPARE(results["no-scheme"].health, ServerHealth::stable);
        QVERIFY(!results["no-scheme"].ms);
        QVERIFY(results.contains(ServerNode::placeholder().id()));
        QCOMPARE(results[ServerNode::placeholder().id()].health, ServerNode::placeholder().health());
        QVERIFY(!results[ServerNode::placeholder().id()].ms);

        // The probe closed its connection without sending a byte.
        QTRY_COMPARE(accepted.size(), 1);
        QTRY_COMPARE(accepted[0]->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(accepted[0]->readAll(), QByteArray());
    }

    void connectGivesUpAfterThreeSecondsOfClockTime()
    {
        // A listener that accepts nothing, with its queue full: further connects hang.
        QTcpServer listener;
        // The backlog size takes effect only if it is set before listen().
        listener.setListenBacklogSize(0);
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        // Otherwise the server would take connections off the queue and make room for the probe.
        listener.pauseAccepting();
        std::vector<std::unique_ptr<QTcpSocket>> filling;
        // The system may complete a connection or so even with a backlog of zero, so several are
        // made to use up that room.
        for (int i = 0; i < 3; ++i) {
            filling.push_back(std::make_unique<QTcpSocket>());
            filling.back()->connectToHost(QHostAddress::LocalHost, listener.serverPort());
        }
        QTest::qWait(50);
        ProberHarness h(*clock);

        QCoro::Task<std::optional<int>> probe =
            h.prober.measurePing(QStringLiteral("127.0.0.1"), listener.serverPort());
        // Real time passes here but virtual time does not: the probe is still pending because its
        // connection hangs, and its time limit has not moved.
        QTest::qWait(100);
        QVERIFY(!probe.isReady());
        // 2999 ms and then 1 ms pin the limit to exactly 3000 ms on the virtual clock.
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
        // The entry turns busy but keeps 25, the value the first catalogue entry starts with.
        QTest::newRow("no connection keeps ms") << "silent.test" << ServerHealth::busy << 25;
    }
    void gradesByTime()
    {
        QFETCH(QString, host);
        QFETCH(ServerHealth, health);
        QFETCH(int, ms);
        auto controller = makeController({host});

        // With no scripted delay, the sweep starts and finishes inside this one advance.
        clock->advance(2s); // the first sweep

        QCOMPARE(controller->servers().first().health(), health);
        QCOMPARE(controller->servers().first().ms(), ms);
        QCOMPARE(controller->selectedServer().ms(), ms);
    }

    void extractsEndpoints_data()
    {
        QTest::addColumn<std::optional<QString>>("link");
        QTest::addColumn<QString>("host"); // empty: no endpoint
        QTest::addColumn<int>("port");
        const QString ipv6Conf = QStringLiteral(
            "[Interface]\nPrivateKey = x\n[Peer]\nPublicKey = y\nEndpoint = [2001:db8::7]:51820\n");
        const QString plainConf = QStringLiteral("[Peer]\n  endpoint=203.0.113.9:51820  \n");
        // The parameters convert each value to its column's exact type; Qt Test rejects a bare
        // QString in an optional column.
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
        // An optional that holds an empty string, unlike the next row, where the optional itself
        // is empty.
        row("empty link", QString(), "", 0);
        row("no link", std::nullopt, "", 0);
        row("bad port", QStringLiteral("vless://uuid@edge.example:99999"), "", 0);
        // The config names port 51820, yet 443 is expected: only the host is taken from the line,
        // without its brackets.
        row("AWG bracketed IPv6 endpoint", awgLink("awg", ipv6Conf), "2001:db8::7", 443);
        row("amnezia lower-case endpoint", awgLink("amnezia", plainConf), "203.0.113.9", 443);
        row("AWG without endpoint", awgLink("awg", QStringLiteral("[Peer]\nPublicKey = y\n")), "", 0);
        row("AWG endpoint without port", awgLink("awg", QStringLiteral("Endpoint = host.example\n")), "", 0);
        row("AWG endpoint with only a port", awgLink("awg", QStringLiteral("Endpoint = :51820\n")), "", 0);
        // The first line lacks a port, so the result is no endpoint; the search does not go on to
        // the complete second line.
        row("AWG first endpoint line wins",
            awgLink("awg", QStringLiteral("Endpoint = a.example\nEndpoint = b.example:1\n")), "", 0);
        row("AWG not Base64", QStringLiteral("awg://***#X"), "", 0);
    }
    void extractsEndpoints()
    {
        QFETCH(std::optional<QString>, link);
        QFETCH(QString, host);
        QFETCH(int, port);
        const auto endpoint = LatencyProber::extractEndpoint(link);
        if (host.isEmpty()) {
            QVERIFY(!endpoint);
            return;
        }
        QVERIFY(endpoint);
        QCOMPARE(endpoint->host, host);
        QCOMPARE(endpoint->port, port);
    }

    void sweepUpdatesTheCatalogueCurrentAtItsEnd()
    {
        ScriptedMeasure::delay = 1s;
        auto controller = makeController({"ms10.test", "ms20.test"});
        clock->advance(2s); // the sweep starts and answers a second later
        // A rebuild meanwhile: sub-0 and sub-1 reused by new entries, sub-2 new.
        controller->initWithToken(QStringLiteral("key"), std::nullopt, std::nullopt, std::nullopt,
                                  namedLinks({"ms999.test", "ms998.test", "ms30.test"}));
        // Created after the rebuild, so it counts only the signals of the sweep's end.
        QSignalSpy notified(controller.get(), &VpnController::serversChanged);
        clock->advance(1s);

        const QList<ServerNode> servers = controller->servers();
        QCOMPARE(servers.size(), 3);
        QCOMPARE(servers[0].name(), QStringLiteral("Node ms999.test"));
        // Results are matched by id, so the new sub-0 gets 10, not the 999 its own host would
        // answer.
        QCOMPARE(servers[0].ms(), 10); // measured for the old sub-0
        QCOMPARE(servers[1].ms(), 20);
        // The third entry's starting value, 25 + 8 + 8.
        QCOMPARE(servers[2].ms(), 41); // not in the sweep: unchanged
        QCOMPARE(controller->selectedServer().ms(), 10);
        // One signal covers the whole sweep, not one for each changed entry.
        QCOMPARE(notified.size(), 1);
    }

    void selectionThatLeftTheCatalogueKeepsItsValues()
    {
        ScriptedMeasure::delay = 1s;
        auto controller = makeController({"ms10.test", "ms500.test"});
        // A copy, so that the entry can be selected again after the rebuild has dropped it.
        const ServerNode second = controller->servers()[1];
        controller->selectServer(second);
        clock->advance(2s);
        controller->initWithToken(QStringLiteral("key"), std::nullopt, std::nullopt, std::nullopt,
                                  namedLinks({"ms10.test"}));
        controller->selectServer(second); // no longer in the catalogue
        clock->advance(1s);

        QCOMPARE(controller->servers().size(), 1);
        QCOMPARE(controller->servers().first().ms(), 10);
        QCOMPARE(controller->selectedServer().id(), QStringLiteral("sub-1"));
        // The sweep did measure 500 for sub-1, which would have meant busy, but the selection is
        // updated only while its id is in the catalogue.
        QCOMPARE(controller->selectedServer().ms(), 33);
        QCOMPARE(controller->selectedServer().health(), ServerHealth::live);
    }

    // Each probe holds a socket for up to 3 s: a large catalogue is probed a few hundred
    // at a time, each timed alone, and every entry is still measured in one sweep.
    void aLargeSweepKeepsItsProbesInFlightBounded()
    {
        ScriptedMeasure::delay = 1s;
        ProberHarness h(*clock, &ScriptedMeasure::measure);
        // 600 entries share 400 hosts, so the 600 starts expected below also show that probes are
        // made per entry, not per host.
        for (int i = 0; i < 600; ++i)
            h.catalogue << node(QStringLiteral("sub-%1").arg(i),
                                vlessTo(QStringLiteral("ms%1.test").arg(i % 400), 443));

        // Not waited for here: the probes sleep on virtual time, which only the loop below moves.
        QCoro::Task<> sweep = h.prober.sweep();
        // At 256 a time, 600 probes need three rounds (256, 256 and 88), so five seconds leave
        // some room.
        for (int second = 0; second < 5 && !sweep.isReady(); ++second) {
            QTest::qWait(20);
            clock->advance(1s);
        }
        QTRY_VERIFY(sweep.isReady());

        QCOMPARE(ScriptedMeasure::mostInFlight, 256);
        QCOMPARE(ScriptedMeasure::startedAt.size(), 600);
        QCOMPARE(h.sweeps.size(), 1);
        QCOMPARE(h.sweeps.first().size(), 600);
        // 599 % 400 = 199, so the last entry has its own host's answer.
        QCOMPARE(h.sweeps.first()[QStringLiteral("sub-599")].ms, std::optional<int>(199));
    }

    void laterEntryWinsASharedId()
    {
        ProberHarness h(*clock, &ScriptedMeasure::measure);
        h.catalogue = {node("dup", vlessTo("ms10.test", 443)), node("dup", vlessTo("ms500.test", 443), 40)};

        QCoro::waitFor(h.prober.sweep());

        QCOMPARE(h.sweeps.size(), 1);
        QCOMPARE(h.sweeps.first().size(), 1);
        // The first entry's answer would have been 10 and live, so 500 and busy can only come from
        // the second.
        QCOMPARE(h.sweeps.first()["dup"].ms, std::optional<int>(500));
        QCOMPARE(h.sweeps.first()["dup"].health, ServerHealth::busy);
    }

    void loopSweepsTwoSecondsAfterStartThenTenAfterEachSweepEnds()
    {
        ScriptedMeasure::delay = 3s; // every sweep lasts three seconds
        auto controller = makeController({"ms50.test"});
        QSignalSpy notified(controller.get(), &VpnController::serversChanged);

        clock->advance(1999ms);
        QVERIFY(ScriptedMeasure::startedAt.isEmpty());
        clock->advance(1ms);
        QCOMPARE(ScriptedMeasure::startedAt, QList<qint64>{2000});
        clock->advance(3s);
        QCOMPARE(notified.size(), 1);
        QCOMPARE(controller->servers().first().ms(), 50);
        // The first sweep ran from 2000 to 5000, so this stops at 14999, one millisecond before
        // the next is due.
        clock->advance(9999ms);
        QCOMPARE(ScriptedMeasure::startedAt.size(), 1);
        clock->advance(1ms);
        // The extra parentheses keep the macro from splitting the list at its comma.
        QCOMPARE(ScriptedMeasure::startedAt, (QList<qint64>{2000, 15000}));
    }

    // The sweep under way answers after the controller is gone, harmlessly, and no
    // sweep follows.
    void destructionDuringASweepEndsProbing()
    {
        ScriptedMeasure::delay = 1s;
        auto controller = makeController({"ms50.test"});

        clock->advance(2s);
        QCOMPARE(ScriptedMeasure::startedAt.size(), 1);
        controller.reset();
        // Long enough for the pending answer at 3000 and for the sweep that would otherwise have
        // followed at 13000.
        clock->advance(60s);

        QCOMPARE(ScriptedMeasure::startedAt.size(), 1);
    }
};

// Sockets and waiting coroutines need an event loop, but no display.
QTEST_GUILESS_MAIN(ProbingTest)
#include "probing_test.moc"
