// A tunnel that is up, with every real part: the real runner and the stand-in engine
// beside this test executable.
#include "controllers/vpn_controller.h"
#include "engine/sing_box_runner.h"
#include "private_directory_scope.h"
#include "process_alive.h"
#include "virtual_clock.h"

#include <QTest>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// Takes a VpnController through connecting, changing location, losing its engine, handing the
// tunnel to a second controller, and stalling. A case builds a World, which ties the controller to
// a virtual clock, the platform and the probe, then acts through toggle or selectServer and waits
// with World::waitFor, which moves virtual time and real events together. The engine is a process
// of its own that outlives the World, so a case that leaves one running turns it off at the end.
const QString amsterdam = QStringLiteral("vless://8f9e1c2a-0000-4000-8000-00000000beef@nl.example:443"
                                         "?security=tls#Amsterdam");
// Differs from the link above in host and name alone, so finding fi.example in the configuration
// shows which location the engine was started for.
const QString helsinki = QStringLiteral("vless://8f9e1c2a-0000-4000-8000-00000000beef@fi.example:443"
                                        "?security=tls#Helsinki");

struct World {
    VirtualClock clock;
    QList<ReportFields> reports;
    std::unique_ptr<VpnController> controller;

    World()
    {
        ControllerServices services;
        services.clock = &clock;
        services.runner = std::make_unique<SingBoxRunner>(clock, SingBoxRunner::Options::forClient());
        services.sendReport = [this](ReportFields fields) { reports << fields; };
        services.measure = [](QString, int) -> QCoro::Task<std::optional<int>> { co_return std::nullopt; };
        controller = std::make_unique<VpnController>(std::move(services));
        controller->initWithToken(QStringLiteral("KEY"), amsterdam, std::nullopt, std::nullopt,
                                  QList<ParsedLink>{{QStringLiteral("Amsterdam"), amsterdam},
                                                    {QStringLiteral("Helsinki"), helsinki}});
        controller->setEngine(EngineType::bunkerVless);
    }
    VpnController &ctrl() { return *controller; }
    qint64 enginePid() { return standinPid(QCoro::waitFor(controller->fetchSingBoxLog())); }
    // Virtual time moves on with the real events until `done`, for up to `limit`: 100 ms
    // of it for every 5 ms of real time, the local exchanges' pace.
    bool waitFor(const std::function<bool()> &done, std::chrono::seconds limit = 10s)
    {
        const qint64 until = clock.nowMs() + std::chrono::milliseconds(limit).count();
        while (!done() && clock.nowMs() < until) {
            clock.advance(100ms);
            QTest::qWait(5);
        }
        return done();
    }
};

} // namespace

class LiveTunnelEndToEndTest : public QObject {
    Q_OBJECT
    PrivateDirectoryScope _private;

private slots:
    void anotherLocationStartsAnEngineForIt()
    {
        World w;
        w.ctrl().toggle();
        QVERIFY(w.waitFor([&] { return w.ctrl().status() == VpnStatus::connected; }));
        const qint64 first = w.enginePid();
        QCOMPARE(w.ctrl().tunnelExit().server.name(), QStringLiteral("Amsterdam"));

        // Choosing another location on a live tunnel needs no toggle: the status is back to
        // connecting as soon as the call returns.
        w.ctrl().selectServer(w.ctrl().servers().at(1));
        QCOMPARE(w.ctrl().status(), VpnStatus::connecting);
        QVERIFY(
            w.waitFor([&] { return w.ctrl().status() == VpnStatus::connected && w.enginePid() != first; }));
        QCOMPARE(w.ctrl().tunnelExit().server.name(), QStringLiteral("Helsinki"));
        // The old engine's exit is waited for on its own, since the new tunnel can be up before
        // that process is gone.
        QVERIFY(w.waitFor([&] { return !processAlive(first); }));
        QVERIFY(w.ctrl().configJson()->contains(QStringLiteral("fi.example")));

        w.ctrl().toggle();
        QVERIFY(w.waitFor([&] { return w.ctrl().status() == VpnStatus::disconnected; }));
    }

    // The engine killed while up: reported, and brought back by itself at once.
    void anEngineKilledWhileUpIsReportedAndBroughtBack()
    {
        World w;
        w.ctrl().toggle();
        QVERIFY(w.waitFor([&] { return w.ctrl().status() == VpnStatus::connected; }));
        QVERIFY(w.waitFor([&] { return !w.reports.isEmpty(); })); // the "connected" report
        w.reports.clear();
        const qint64 first = w.enginePid();
        bool recovered = false;
        QObject::connect(&w.ctrl(), &VpnController::recoveryChanged,
                         [&] { recovered = recovered || w.ctrl().recovery().active; });

        ::kill(pid_t(first), SIGKILL);
        QVERIFY(w.waitFor([&] { return !w.reports.isEmpty(); }));
        QVERIFY(w.reports.first().first().second.startsWith(QLatin1String("error:sing-box exited")));
        QVERIFY(recovered);
        QVERIFY(
            w.waitFor([&] { return w.ctrl().status() == VpnStatus::connected && w.enginePid() != first; }));
        QVERIFY(!w.ctrl().recovery().active); // an engine without a device is taken at its word

        w.ctrl().toggle();
        QVERIFY(w.waitFor([&] { return w.ctrl().status() == VpnStatus::disconnected; }));
    }

    // A later run takes the tunnel over and finds its location by where it goes, not by
    // its place in a subscription that changed order meanwhile.
    void aTunnelTakenOverKeepsItsLocationInAReorderedSubscription()
    {
        qint64 pid = 0;
        {
            World first;
            first.ctrl().selectServer(first.ctrl().servers().at(1)); // Helsinki
            first.ctrl().toggle();
            QVERIFY(first.waitFor([&] { return first.ctrl().status() == VpnStatus::connected; }));
            pid = first.enginePid();
        } // the client goes away, the tunnel stays
        QVERIFY(processAlive(pid));

        World second; // its catalogue: Amsterdam, Helsinki
        // Connected straight after construction, with no toggle and no waiting: the running engine
        // was found.
        QCOMPARE(second.ctrl().status(), VpnStatus::connected);
        // The order is turned round and the link passed is Amsterdam's. Place 1, chosen in the
        // first run, is now Amsterdam, so going by place or by that link would both give the wrong
        // answer.
        second.ctrl().initWithToken(QStringLiteral("KEY"), amsterdam, std::nullopt, std::nullopt,
                                    QList<ParsedLink>{{QStringLiteral("Helsinki"), helsinki},
                                                      {QStringLiteral("Amsterdam"), amsterdam}});
        QCOMPARE(second.ctrl().selectedServer().name(), QStringLiteral("Helsinki"));
        QCOMPARE(second.ctrl().tunnelExit().server.name(), QStringLiteral("Helsinki"));
        QVERIFY(second.ctrl().tunnelExit().listed);
        QVERIFY(second.ctrl().connectedSinceMs());

        second.ctrl().toggle();
        QVERIFY(second.waitFor([&] { return !processAlive(pid); }));
    }
};

QTEST_MAIN(LiveTunnelEndToEndTest)
#include "live_tunnel_end_to_end_test.moc"
