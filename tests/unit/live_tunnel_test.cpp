// While the tunnel is up: the location it really uses, a location change that moves it,
// its end when nobody asked, whether traffic flows through it, and its device's counters.
#include "controller_harness.h"
#include "controllers/link_endpoint.h"
#include "platform/interface_counters.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Two tests depend on this link. The SPEED test passes it both as the subscription's AWG node and
// as Frankfurt's own link, so the controller can match the two. The endpoint table expects its
// Endpoint line, de.example:51820, back from it.
const QString frankfurtAwg =
    sample_links::awg(QStringLiteral("[Interface]\nPrivateKey = cHJpdmF0ZQ==\n[Peer]\nPublicKey = "
                                     "cHVibGlj\nEndpoint = de.example:51820\n"),
                      QStringLiteral("Frankfurt"));

// Signs in with the three sample locations and brings the tunnel up on `index`.
void connectTo(ControllerHarness &h, int index, EngineType engine = EngineType::bunkerVless)
{
    // A test that has signed in with its own links keeps them: the SPEED test adds an AWG link
    // first, and signing in again here would drop it. Indexes 0 to 2 therefore exist in either
    // case.
    if (h.ctrl().servers().size() < 3)
        h.ctrl().initWithToken(QStringLiteral("KEY"), sample_links::vless, std::nullopt, std::nullopt,
                               sample_links::threeLinks());
    h.ctrl().setEngine(engine);
    h.ctrl().selectServer(h.ctrl().servers().at(index));
    h.ctrl().toggle();
    // The start has to reach the runner before the engine's "connected" is sent, or that event
    // would answer a start not yet made.
    h.clock.advance(1s);
    h.send(QStringLiteral("connected"));
    h.clock.advance(5s); // the "connected" report goes out
    // What the connect itself caused is wiped, so a caller that later finds one start or one
    // report knows it came from its own step. The count of tunnel checks is left alone, and the
    // dead exit test reads it right after this call.
    h.reports.clear();
    h.runner->calls.clear();
    h.runner->starts.clear();
}

} // namespace

// The slots that need a controller each build their own harness, so no tunnel or catalogue passes
// from one test to the next. Time is the harness's virtual clock: advancing it by 60 s makes no
// real wait, and nothing timed happens unless a test advances it.
class LiveTunnelTest : public QObject {
    Q_OBJECT
private slots:
    // QTest does not run a slot whose name ends in _data as a test. It calls it to fill the table
    // for the slot of the same name without the suffix, which then runs once per row.
    void anotherLocationWhileLiveMovesTheTunnel_data();
    void anotherLocationWhileLiveMovesTheTunnel();
    void speedThroughTheSharedNodeNamesThatExit();
    void anEngineThatEndsByItselfIsBroughtBack();
    void aCatalogueReissuedWhileUpKeepsTheTunnelsLocation();
    void healthIsCheckedOnlyWhileConnected();
    void aDeadExitIsFoundWithinTwentySecondsAndMadeAnew();
    void countersComeFromTheTunnelsDevice();
    void deviceNamesThatCouldBeAPathAreRefused_data();
    void deviceNamesThatCouldBeAPathAreRefused();
    void realDeviceCountersMove();
    void endpointsOfEachLinkKind_data();
    void endpointsOfEachLinkKind();
};

void LiveTunnelTest::anotherLocationWhileLiveMovesTheTunnel_data()
{
    QTest::addColumn<bool>("upFirst");
    QTest::newRow("connected") << true;
    QTest::newRow("connecting") << false;
}

void LiveTunnelTest::anotherLocationWhileLiveMovesTheTunnel()
{
    QFETCH(bool, upFirst);
    ControllerHarness h;
    if (upFirst) {
        connectTo(h, 0);
    } else {
        // The same sign-in and start as in connectTo, but "connected" is never sent, so the choice
        // below lands on a tunnel still being built. The first location of the list is the one
        // taken, as the check after this branch shows.
        h.ctrl().initWithToken(QStringLiteral("KEY"), sample_links::vless, std::nullopt, std::nullopt,
                               sample_links::threeLinks());
        h.ctrl().setEngine(EngineType::bunkerVless);
        h.ctrl().toggle();
        h.clock.advance(1s);
        h.runner->calls.clear();
        h.runner->starts.clear();
    }
    QCOMPARE(h.ctrl().tunnelExit().server.name(), QStringLiteral("Frankfurt"));

    // Status and exit follow the choice at once, before the clock moves. The runner's part is
    // checked after the second that follows.
    h.ctrl().selectServer(h.ctrl().servers().at(1));
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting);
    QCOMPARE(h.ctrl().tunnelExit().server.name(), QStringLiteral("Stockholm Whitelist"));
    h.clock.advance(1s);
    // A move keeps the guard: "stop", never the user's "stopProtecting".
    QCOMPARE(h.runner->calls.first(), QStringLiteral("stop"));
    QCOMPARE(h.runner->starts.size(), 1);
    QVERIFY(h.runner->starts.last().link.contains(QStringLiteral("10.0.0.2")));
    h.send(QStringLiteral("connected"));
    QCOMPARE(h.ctrl().status(), VpnStatus::connected);

    // The same location again moves nothing.
    h.runner->calls.clear();
    // The calls were cleared just before, and the second that follows gives an unwanted stop or
    // start time to show up in them.
    h.ctrl().selectServer(h.ctrl().servers().at(1));
    h.clock.advance(1s);
    QVERIFY(h.runner->calls.isEmpty());
    QCOMPARE(h.ctrl().status(), VpnStatus::connected);
}

void LiveTunnelTest::speedThroughTheSharedNodeNamesThatExit()
{
    ControllerHarness h;
    // The subscription's AWG node is Frankfurt's own; Stockholm has none.
    QList<ParsedLink> links = sample_links::threeLinks();
    // A second link under the same name joins the location instead of making a fourth one, so
    // Frankfurt at index 0 has an AWG link and index 1 is still Stockholm.
    links.append({QStringLiteral("Frankfurt"), frankfurtAwg});
    h.ctrl().initWithToken(QStringLiteral("KEY"), sample_links::vless, frankfurtAwg, std::nullopt, links);
    QVERIFY(h.ctrl().servers().at(0).awgLink());
    connectTo(h, 1, EngineType::speedAwg);

    QCOMPARE(h.ctrl().status(), VpnStatus::connected);
    QCOMPARE(h.ctrl().selectedServer().name(), QStringLiteral("Stockholm Whitelist"));
    // The choice and the exit are two separate facts. The user's choice stays Stockholm, while the
    // exit is named Frankfurt because the shared node is the link that Frankfurt owns.
    QCOMPARE(h.ctrl().tunnelExit().server.name(), QStringLiteral("Frankfurt"));
    QCOMPARE(h.ctrl().tunnelExit().notice,
             QStringLiteral(
                 "SPEED: нет отдельного AWG для \"Stockholm Whitelist\". Выход через общий узел подписки."));
    QVERIFY(!h.ctrl().lastError()); // a notice, not an error, and it outlives "connected"

    // A shared node that no location owns is named by its remark.
    ControllerHarness other;
    // Here no location has an AWG link, so the shared node matches none of them and the name in
    // its own remark, Amsterdam, is used. The notice still names the location the user chose.
    other.ctrl().initWithToken(QStringLiteral("KEY"), sample_links::vless, sample_links::awg(), std::nullopt,
                               sample_links::threeLinks());
    connectTo(other, 2, EngineType::speedAwg);
    QCOMPARE(other.ctrl().tunnelExit().server.name(), QStringLiteral("Amsterdam"));
    QVERIFY(other.ctrl().tunnelExit().notice.contains(QStringLiteral("Nowhere Max")));
}

// An engine that carried traffic and ends by itself is reported and started again at once,
// through the same link: the user sees a recovery, never a drop to "Готов".
void LiveTunnelTest::anEngineThatEndsByItselfIsBroughtBack()
{
    ControllerHarness h;
    connectTo(h, 0);
    int drops = 0;
    // The signal is counted from before the failure to the end of the test, so a drop announced
    // for a moment in between would be caught as well.
    QObject::connect(&h.ctrl(), &VpnController::tunnelDropped, [&drops] { ++drops; });

    h.fail(engine_failures::exited(1, QStringLiteral("add route 0: file exists")));
    // Checked before the clock moves: the status goes straight from connected to connecting, with
    // no disconnected in between for the screen to show.
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting);
    QVERIFY(h.ctrl().recovery().active);
    QCOMPARE(h.ctrl().recovery().cause.text(),
             QStringLiteral("sing-box exited (code 1): add route 0: file exists"));
    QCOMPARE(h.ctrl().lastError().text(),
             QStringLiteral("sing-box exited (code 1): add route 0: file exists"));
    // connectTo emptied the reports, so this one is the failure's. It goes out at once, while the
    // "connected" report took some seconds.
    QCOMPARE(h.reports.size(), 1);
    QVERIFY(h.reports.first().first().second.startsWith(QStringLiteral("error:sing-box exited")));
    h.clock.advance(1s);
    QCOMPARE(h.runner->starts.size(), 1);
    QVERIFY(h.runner->starts.first().link.contains(QStringLiteral("10.0.0.1")));
    h.send(QStringLiteral("connected"));
    QCOMPARE(h.ctrl().status(), VpnStatus::connected);
    // Being connected does not end a recovery by itself, a probe through the new tunnel has to
    // answer. The harness lets it answer here, so the recovery is over without moving the clock.
    QVERIFY(!h.ctrl().recovery().active); // its exit answered at once
    QCOMPARE(drops, 0);

    // A stop the user asks for is no drop, and nothing brings it back.
    h.ctrl().toggle();
    h.clock.advance(2s);
    h.send(QStringLiteral("disconnected"));
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
    h.clock.advance(60s);
    // Still the one start the recovery made: a minute after the user's stop no other has followed.
    QCOMPARE(h.runner->starts.size(), 1);
    QCOMPARE(drops, 0);
}

void LiveTunnelTest::aCatalogueReissuedWhileUpKeepsTheTunnelsLocation()
{
    ControllerHarness h;
    connectTo(h, 1); // Stockholm, 10.0.0.2
    QList<ParsedLink> reordered = sample_links::threeLinks();
    // Reversing three entries swaps the outer two and leaves Stockholm in the middle, so
    // removeAt(1) further down takes out the tunnel's own location.
    std::reverse(reordered.begin(), reordered.end());
    h.ctrl().initWithToken(QStringLiteral("KEY"), sample_links::vless, std::nullopt, std::nullopt, reordered);
    QCOMPARE(h.ctrl().selectedServer().name(), QStringLiteral("Stockholm Whitelist"));
    QCOMPARE(h.ctrl().tunnelExit().server.name(), QStringLiteral("Stockholm Whitelist"));
    QVERIFY(h.ctrl().tunnelExit().listed);

    // Gone from the subscription: the tunnel still goes there, and says it is not listed.
    reordered.removeAt(1);
    h.ctrl().initWithToken(QStringLiteral("KEY"), sample_links::vless, std::nullopt, std::nullopt, reordered);
    QCOMPARE(h.ctrl().tunnelExit().server.name(), QStringLiteral("Stockholm Whitelist"));
    QVERIFY(!h.ctrl().tunnelExit().listed);
    QCOMPARE(h.ctrl().status(), VpnStatus::connected);
}

void LiveTunnelTest::healthIsCheckedOnlyWhileConnected()
{
    ControllerHarness h;
    h.clock.advance(60s);
    QCOMPARE(h.tunnelChecks, 0);
    connectTo(h, 0); // 5 s into the tunnel's life
    h.clock.advance(10s);
    // The one check is the probe made when the tunnel came up. 15 s into its life no second one
    // has run.
    QCOMPARE(h.tunnelChecks, 1);
    QVERIFY(h.ctrl().connectedSinceMs());

    h.ctrl().toggle();
    h.clock.advance(2s);
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
    QVERIFY(!h.ctrl().connectedSinceMs());
    // Taken after the stop has finished. A periodic check still armed would raise tunnelChecks
    // within the next minute; timers that run out in that minute may lower the number, hence the
    // <= below.
    const int pending = h.clock.pendingTimers();
    h.clock.advance(60s);
    QCOMPARE(h.tunnelChecks, 1);
    QVERIFY(h.clock.pendingTimers() <= pending);
}

// Traffic goes out and nothing comes back: the exit is probed, found dead within 20 s, and
// the tunnel made anew; it is up again once a probe through the new one answers.
void LiveTunnelTest::aDeadExitIsFoundWithinTwentySecondsAndMadeAnew()
{
    ControllerHarness h;
    bool flows = true;
    // Each probe reads the flag through the reference, so flipping it changes the far end's
    // answers without touching the controller.
    h.tunnelFlows = [&flows] { return flows; };
    QList<bool> stalls;
    QObject::connect(&h.ctrl(), &VpnController::trafficStalledChanged,
                     [&stalls](bool stalled) { stalls << stalled; });
    connectTo(h, 0);
    QCOMPARE(h.tunnelChecks, 1); // the new tunnel's exit, at once
    flows = false;               // the far end stops answering
    const qint64 stoppedAt = h.clock.nowMs();
    quint64 sent = 0;
    // The loop ends when a recovery begins, or after 60 virtual seconds so that a failure to
    // notice cannot hang the test. The limit of 20 s is checked separately.
    while (!h.ctrl().recovery().active && h.clock.nowMs() - stoppedAt < 60000) {
        // The counter is a running total, 1500, 3000, 4500 and so on, while received stays at 0.
        // That is the picture of a dead exit: traffic leaves and none returns.
        h.count(QStringLiteral("tun0"), 0, sent += 1500);
        h.clock.advance(1s);
    }
    QVERIFY(h.ctrl().recovery().active);
    QVERIFY2(h.clock.nowMs() - stoppedAt <= 20000, qPrintable(QString::number(h.clock.nowMs() - stoppedAt)));
    QCOMPARE(h.ctrl().recovery().cause.kind, ConnectionError::Kind::noTraffic);
    QCOMPARE(stalls, (QList<bool>{true, false})); // said, then over with the tunnel
    QCOMPARE(h.ctrl().status(), VpnStatus::connecting);

    // Set before "connected" is sent, because the probe that follows it decides whether the
    // recovery ends.
    flows = true;
    h.clock.advance(1s);
    QCOMPARE(h.runner->starts.size(), 1);
    h.send(QStringLiteral("connected"));
    QVERIFY(!h.ctrl().recovery().active);
    QCOMPARE(h.ctrl().status(), VpnStatus::connected);
}

void LiveTunnelTest::countersComeFromTheTunnelsDevice()
{
    // A small copy of the /sys/class/net layout, one directory per device with its statistics
    // inside, lets the reader be tested without a real tunnel device.
    QTemporaryDir sysfs;
    QVERIFY(QDir(sysfs.path()).mkpath(QStringLiteral("tun3/statistics")));
    // WriteOnly truncates the file, so the second call for tx_bytes replaces 4096 and does not
    // append to it.
    const auto write = [&sysfs](const QString &name, const QByteArray &value) {
        QFile file(sysfs.path() + QStringLiteral("/tun3/statistics/") + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(value);
    };
    write(QStringLiteral("rx_bytes"), "1536000\n");
    write(QStringLiteral("tx_bytes"), "4096\n");

    ControllerHarness h;
    const std::optional<TrafficCounters> read =
        interface_counters::read(QStringLiteral("tun3"), sysfs.path());
    QVERIFY(read);
    QCOMPARE(read->received, 1536000u);
    QCOMPARE(read->sent, 4096u);
    QVERIFY(!interface_counters::read(QStringLiteral("tun4"), sysfs.path()));
    write(QStringLiteral("tx_bytes"), "lots\n");
    // rx_bytes is still a good number, but one unreadable counter voids the whole reading, so no
    // half-filled pair comes back.
    QVERIFY(!interface_counters::read(QStringLiteral("tun3"), sysfs.path()));
    QVERIFY(!h.ctrl().readTraffic()); // nothing is up
}

void LiveTunnelTest::deviceNamesThatCouldBeAPathAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("tun0") << QStringLiteral("tun0") << true;
    // Dots, dashes and underscores are fine inside a name. The dot rows below are refused because
    // the whole name is a path step.
    QTest::newRow("wintun alias") << QStringLiteral("sing-box_tun.1") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("dot dot") << QStringLiteral("..") << false;
    QTest::newRow("dot") << QStringLiteral(".") << false;
    QTest::newRow("slash") << QStringLiteral("../../etc") << false;
    QTest::newRow("blank") << QStringLiteral("tun 0") << false;
    QTest::newRow("too long") << QString(65, u'a') << false;
}

void LiveTunnelTest::deviceNamesThatCouldBeAPathAreRefused()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(interface_counters::isPlainName(name), plain);
}

void LiveTunnelTest::realDeviceCountersMove()
{
#ifdef Q_OS_LINUX
    // The loopback device is real everywhere and counts what goes through it.
    const std::optional<TrafficCounters> before = interface_counters::read(QStringLiteral("lo"));
    if (!before)
        QSKIP("no /sys/class/net/lo here");
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(client.waitForConnected(5000));
    // A packet sent over loopback is also received there, so these 64 KiB raise both counters.
    // Other programs may use the device meanwhile, hence >= and not equality.
    client.write(QByteArray(64 * 1024, 'x'));
    QVERIFY(client.waitForBytesWritten(5000));
    QVERIFY(server.waitForNewConnection(5000));
    const std::optional<TrafficCounters> after = interface_counters::read(QStringLiteral("lo"));
    QVERIFY(after);
    QVERIFY(after->received >= before->received + 64 * 1024);
    QVERIFY(after->sent >= before->sent + 64 * 1024);
#else
    QSKIP("the loopback device's counters are read this way on Linux");
#endif
}

void LiveTunnelTest::endpointsOfEachLinkKind_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("endpoint");
    // The host comes back in lower case and the port is kept. The next row has no port and gets
    // 443.
    QTest::newRow("vless") << QStringLiteral("vless://id@VPN.Example:8443?security=tls#A")
                           << QStringLiteral("vpn.example:8443");
    QTest::newRow("no port") << QStringLiteral("hysteria2://pw@hy.example#B")
                             << QStringLiteral("hy.example:443");
    QTest::newRow("awg") << frankfurtAwg << QStringLiteral("de.example:51820");
    QTest::newRow("nothing") << QStringLiteral("not a link") << QString();
}

void LiveTunnelTest::endpointsOfEachLinkKind()
{
    QFETCH(QString, link);
    QFETCH(QString, endpoint);
    // A text that is no link gives no value at all, and value_or turns that into the empty string
    // its row expects.
    QCOMPARE(linkEndpoint(link).value_or(QString()), endpoint);
}

QTEST_MAIN(LiveTunnelTest)
#include "live_tunnel_test.moc"
