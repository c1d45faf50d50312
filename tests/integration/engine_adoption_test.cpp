// A tunnel the client never loses track of: an engine left up by a run of the client
// that went away is taken over by the next, with the real runner and the stand-in engine
// as real child processes; a record that names any other process is never acted on.
#include "controllers/engine_note.h"
#include "controllers/vpn_controller.h"
#include "platform/haptics.h"
#include "private_directory_scope.h"
#include "process_alive.h"
#include "screens/main_screen_model.h"
#include "services/engine_record.h"
#include "services/vpn_platform_windows.h"
#include "virtual_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;

namespace {

const QString amsterdam = QStringLiteral("vless://8f9e1c2a-0000-4000-8000-00000000beef@nl.example:443"
                                         "?security=tls#Amsterdam%20(Bunker)");
const QString helsinki = QStringLiteral("vless://8f9e1c2a-0000-4000-8000-00000000beef@fi.example:443"
                                        "?security=tls#Helsinki");

// One run of the client: a controller with the real runner, whose stand-in lies beside
// this test executable.
struct ClientRun {
    explicit ClientRun(VirtualClock &clock)
    {
        ControllerServices services;
        services.clock = &clock;
        services.platform = std::make_unique<VpnPlatformWindows>(clock);
        services.sendReport = [this](ReportFields fields) { reports << fields.first().second; };
        services.measure = [](QString, int) -> QCoro::Task<std::optional<int>> { co_return std::nullopt; };
        controller = std::make_unique<VpnController>(std::move(services));
    }
    VpnController &ctrl() { return *controller; }
    QString log() { return QCoro::waitFor(controller->fetchSingBoxLog()); }

    QStringList reports;
    std::unique_ptr<VpnController> controller;
};

QList<ParsedLink> catalogue()
{
    return {{QStringLiteral("Amsterdam (Bunker)"), amsterdam}, {QStringLiteral("Helsinki"), helsinki}};
}

qint64 recordedPid()
{
    const std::optional<EngineRecord> record = EngineRecord::read();
    return record ? record->identity.pid : 0;
}

} // namespace

class EngineAdoptionTest : public QObject {
    Q_OBJECT
    PrivateDirectoryScope _private;
    VirtualClock _clock;

    // A first run connects BUNKER through Helsinki and then goes away without stopping
    // the tunnel, as a crash or a close without a tray leaves it; gives the engine's pid.
    qint64 _leaveAnEngineUp()
    {
        ClientRun first(_clock);
        first.ctrl().initWithToken(QStringLiteral("KEY"), amsterdam, std::nullopt, std::nullopt, catalogue());
        first.ctrl().selectServer(first.ctrl().servers().at(1));
        first.ctrl().setEngine(EngineType::bunkerVless);
        first.ctrl().toggle();
        if (!_clock.runUntil([&] { return first.ctrl().status() == VpnStatus::connected; }))
            return 0;
        return recordedPid();
    }

private slots:
    void cleanup()
    {
        if (const qint64 pid = recordedPid(); processAlive(pid))
            ::kill(pid_t(pid), SIGKILL);
        EngineRecord::remove();
    }

    void aLaterRunTakesOverAndStopsTheEngine()
    {
        const qint64 pid = _leaveAnEngineUp();
        QVERIFY(processAlive(pid));

        ClientRun second(_clock);
        VpnController &ctrl = second.ctrl();
        QCOMPARE(ctrl.status(), VpnStatus::connected);
        QCOMPARE(ctrl.engine(), EngineType::bunkerVless);
        QCOMPARE(ctrl.selectedServer().id(), QStringLiteral("sub-1"));
        QCOMPARE(ctrl.selectedServer().name(), QStringLiteral("Helsinki"));
        Haptics haptics;
        QVERIFY(MainScreenModel(ctrl, haptics).pulse().isAnimating()); // the orb breathes from the start
        QVERIFY(second.log().contains(QStringLiteral("output until then is not available")));
        // The subscription that comes in while it is up keeps the location it serves.
        ctrl.initWithToken(QStringLiteral("KEY"), amsterdam, std::nullopt, std::nullopt, catalogue());
        QCOMPARE(ctrl.selectedServer().id(), QStringLiteral("sub-1"));

        ctrl.toggle();
        QVERIFY(_clock.runUntil([&] { return ctrl.status() == VpnStatus::disconnected; }));
        QVERIFY(_clock.runUntil([&] { return !processAlive(pid); }));
        QVERIFY(!EngineRecord::read());
        QVERIFY(second.reports.isEmpty()); // a stop the user asked for is not reported
    }

    void anAdoptedEngineThatEndsIsReportedDisconnected()
    {
        const qint64 pid = _leaveAnEngineUp();
        ClientRun second(_clock);
        QCOMPARE(second.ctrl().status(), VpnStatus::connected);

        ::kill(pid_t(pid), SIGKILL);
        QVERIFY(_clock.runUntil([&] { return second.ctrl().status() == VpnStatus::disconnected; }));
        QCOMPARE(second.reports, QStringList{QStringLiteral("disconnected")});
        QVERIFY(!EngineRecord::read());
    }

    void aConnectStopsTheAdoptedEngineFirst()
    {
        const qint64 pid = _leaveAnEngineUp();
        ClientRun second(_clock);
        VpnController &ctrl = second.ctrl();
        ctrl.initWithToken(QStringLiteral("KEY"), amsterdam, std::nullopt, std::nullopt, catalogue());
        ctrl.connect(); // the adopted tunnel goes first, then the new one comes

        QVERIFY(_clock.runUntil([&] { return !processAlive(pid); }));
        QVERIFY(_clock.runUntil([&] { return ctrl.status() == VpnStatus::connected; }));
        const qint64 next = recordedPid();
        QVERIFY(processAlive(next) && next != pid);
    }

    void quitStopsAndReapsTheEngine()
    {
        ClientRun run(_clock);
        run.ctrl().initWithToken(QStringLiteral("KEY"), amsterdam, std::nullopt, std::nullopt, catalogue());
        run.ctrl().setEngine(EngineType::bunkerVless);
        run.ctrl().toggle();
        QVERIFY(_clock.runUntil([&] { return run.ctrl().status() == VpnStatus::connected; }));
        const qint64 pid = recordedPid();

        QCoro::Task<> stopping = run.ctrl().stopBeforeExit();
        QVERIFY(_clock.runUntil([&] { return stopping.isReady(); }));
        QVERIFY(!processAlive(pid));
        QCOMPARE(run.ctrl().status(), VpnStatus::disconnected);
        run.controller.reset();
        QVERIFY(!EngineRecord::read());
    }

    void recordsOfOtherProcessesAreNeverActedOn_data()
    {
        QTest::addColumn<QString>("record");
        QTest::newRow("a live process of another program under the same id")
            << "{\"pid\":PID,\"executable\":\"EXE\",\"startTime\":\"START\",\"configPath\":\"\",\"note\":"
               "\"\"}";
        QTest::newRow("the same program started at another time")
            << "{\"pid\":%1,\"executable\":\"%4\",\"startTime\":\"earlier\",\"configPath\":\"\",\"note\":"
               "\"\"}";
        QTest::newRow("not a record") << "{\"pid\":\"PID\",,";
        QTest::newRow("a process that is gone") << "{\"pid\":999999999,\"executable\":\"%4\",\"startTime\":"
                                                   "\"%3\",\"configPath\":\"\",\"note\":\"\"}";
    }

    // A record naming a live process that is not the engine: the stand-in in its place
    // is a `sleep` this test started, whose id the record gives.
    void recordsOfOtherProcessesAreNeverActedOn()
    {
        QFETCH(QString, record);
        QProcess other;
        other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(other.waitForStarted());
        const std::optional<EngineHandle::Identity> identity = EngineHandle::identityOf(other.processId());
        QVERIFY(identity);
        const QString singBox =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sing-box"));
        QDir().mkpath(QFileInfo(EngineRecord::path()).absolutePath());
        QFile file(EngineRecord::path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            record.arg(other.processId()).arg(identity->executable, identity->startTime, singBox).toUtf8());
        file.close();

        ClientRun run(_clock);
        QCOMPARE(run.ctrl().status(), VpnStatus::disconnected);
        run.ctrl().toggle(); // no link: the connect fails at once, and stops nothing
        QTest::qWait(100);
        QCOMPARE(other.state(), QProcess::Running);
        QVERIFY(!QFile::exists(EngineRecord::path()));
        other.kill();
        other.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(EngineAdoptionTest)
#include "engine_adoption_test.moc"
