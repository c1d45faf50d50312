// A tunnel the client never loses track of: an engine left up by a run of the client
// that went away is taken over by the next, with the real runner and the stand-in engine
// as real child processes; a record that names any other process is never acted on.
#include "controllers/engine_note.h"
#include "controllers/vpn_controller.h"
#include "engine/engine_record.h"
#include "engine/sing_box_runner.h"
#include "platform/haptics.h"
#include "private_directory_scope.h"
#include "process_alive.h"
#include "screens/main_screen_model.h"
#include "virtual_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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
        services.runner = std::make_unique<SingBoxRunner>(clock, SingBoxRunner::Options::forClient());
        runner = services.runner.get();
        services.sendReport = [this](ReportFields fields) { reports << fields.first().second; };
        services.measure = [](QString, int) -> QCoro::Task<std::optional<int>> { co_return std::nullopt; };
        controller = std::make_unique<VpnController>(std::move(services));
    }
    VpnController &ctrl() { return *controller; }
    QString log() { return QCoro::waitFor(controller->fetchSingBoxLog()); }

    QStringList reports;
    EngineRunner *runner = nullptr;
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

// The stand-in's script for the engines that connects through the controller start.
void setEngineScript(const char *json) { qputenv("STANDIN_SCRIPT", json); }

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

    // Root reads every process's /proc/PID/exe, so this test, the engines it starts and the
    // runs that take them over go on as "nobody" in a run of this test function of its own.
    void _runAsNobody()
    {
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody)
            QSKIP("there is no user \"nobody\" to run as");
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"TMPDIR", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"})
            environment.remove(QString::fromLatin1(name));
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                ::setresuid(uid, uid, uid) != 0)
                ::_exit(77);
        });
        run.start(QCoreApplication::applicationFilePath(),
                  {QString::fromLatin1(QTest::currentTestFunction())});
        QVERIFY(run.waitForFinished(60000));
        const QByteArray output = run.readAll();
        if (run.exitCode() == 77)
            QSKIP("cannot run as \"nobody\" here");
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
    }

private slots:
    void cleanup()
    {
        if (const qint64 pid = recordedPid(); processAlive(pid))
            ::kill(pid_t(pid), SIGKILL);
        EngineRecord::remove();
        qunsetenv("STANDIN_SCRIPT");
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
        const std::optional<TunnelInterface> tunnel = second.runner->state().tunnel;
        QVERIFY(tunnel);
        QCOMPARE(tunnel->name, QStringLiteral("tun0"));
        QVERIFY(tunnel->upSince.isValid() && tunnel->upSince <= QDateTime::currentDateTimeUtc());
        // The subscription that comes in while it is up keeps the location it serves.
        ctrl.initWithToken(QStringLiteral("KEY"), amsterdam, std::nullopt, std::nullopt, catalogue());
        QCOMPARE(ctrl.selectedServer().id(), QStringLiteral("sub-1"));

        ctrl.toggle();
        QVERIFY(_clock.runUntil([&] { return ctrl.status() == VpnStatus::disconnected; }));
        QCOMPARE(second.runner->state().tunnel, std::nullopt);
        QVERIFY(_clock.runUntil([&] { return !processAlive(pid); }));
        QVERIFY(!EngineRecord::read());
        QVERIFY(second.reports.isEmpty()); // a stop the user asked for is not reported
        QVERIFY(ctrl.lastError().kind == ConnectionError::Kind::none);
    }

    // Nobody asked it to stop: the tunnel is down against the user's wish, and says so.
    void anAdoptedEngineThatEndsIsAnError()
    {
        const qint64 pid = _leaveAnEngineUp();
        ClientRun second(_clock);
        QCOMPARE(second.ctrl().status(), VpnStatus::connected);

        ::kill(pid_t(pid), SIGKILL);
        QVERIFY(_clock.runUntil([&] { return second.ctrl().status() == VpnStatus::disconnected; }));
        QCOMPARE(second.reports, QStringList{QStringLiteral("error:sing-box exited")});
        QCOMPARE(second.ctrl().lastError().kind, ConnectionError::Kind::engine);
        QVERIFY(second.log().contains(QStringLiteral("[client] sing-box exited while the tunnel was up\n")));
        QCOMPARE(second.runner->state().tunnel, std::nullopt);
        QVERIFY(!EngineRecord::read());
    }

    // The client went away while sing-box was still starting (killed 2 s into a connect):
    // nobody knows whether its tunnel ever came up, so it is stopped, not shown as up.
    void anEngineLeftStartingIsStoppedNotTakenOver()
    {
        setEngineScript(R"([{"ignoreTerm": true}, {"out": "starting, never started"}])");
        qint64 pid = 0;
        {
            ClientRun first(_clock);
            first.ctrl().initWithToken(QStringLiteral("KEY"), amsterdam, std::nullopt, std::nullopt,
                                       catalogue());
            first.ctrl().setEngine(EngineType::bunkerVless);
            first.ctrl().toggle();
            QVERIFY(_clock.runUntil([&] { return (pid = recordedPid()) != 0 && processAlive(pid); }));
            QCOMPARE(first.ctrl().status(), VpnStatus::connecting);
        }
        ClientRun second(_clock);
        QCOMPARE(second.ctrl().status(), VpnStatus::disconnected);
        QCOMPARE(second.runner->state().tunnel, std::nullopt);
        QVERIFY(second.log().contains(QStringLiteral("left starting")));
        // Deaf to the request to stop: killed after the grace, like any engine stopped.
        QVERIFY(_clock.runUntil([&] { return !processAlive(pid) && !QFile::exists(EngineRecord::path()); }));
        QVERIFY(second.reports.isEmpty());
    }

    // sing-box with file capabilities (setcap, as Linux needs) cannot be inspected by its
    // own user through /proc/PID/exe; it is recorded and taken over all the same.
    void anEngineItsUserCannotInspectIsTakenOver()
    {
        if (::geteuid() == 0) {
            _runAsNobody();
            return;
        }
        setEngineScript(R"([{"nonDumpable": true}, {"err": "INFO inbound/tun[tun-in]: started at tun0"}])");
        const qint64 pid = _leaveAnEngineUp();
        QVERIFY2(processAlive(pid), "the engine is not recorded");
        QVERIFY(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().isEmpty());

        ClientRun second(_clock);
        QCOMPARE(second.ctrl().status(), VpnStatus::connected);
        second.ctrl().toggle();
        QVERIFY(_clock.runUntil([&] { return !processAlive(pid) && !EngineRecord::read(); }));
    }

    // Opening a FIFO blocks until someone writes to it: the window would never show.
    void aRecordThatIsNoPlainFileIsNeverOpened()
    {
        QVERIFY(QDir().mkpath(QFileInfo(EngineRecord::path()).absolutePath()));
        QVERIFY(::mkfifo(QFile::encodeName(EngineRecord::path()).constData(), 0600) == 0);
        ClientRun run(_clock);
        QCOMPARE(run.ctrl().status(), VpnStatus::disconnected);
        QVERIFY(!QFileInfo(EngineRecord::path()).exists());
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
        // %1 the live process's id, %2 its program, %3 its start time, %4 this client's sing-box.
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("calledSingBox"); // the process gives sing-box's path as its name
        const char *const itsOwn =
            R"({"pid":%1,"program":"%2","arguments":["30"],"startTime":"%3","started":true})";
        QTest::newRow("a live process of another program under the same id") << itsOwn << false;
        QTest::newRow("a live process of another program, named sing-box")
            << R"({"pid":%1,"program":"%4","arguments":["30"],"startTime":"%3","started":true})" << false;
        // Its command line is the record's; the file it runs is not sing-box.
        QTest::newRow("another program that calls itself sing-box") << itsOwn << true;
        QTest::newRow("sing-box started at another time")
            << R"({"pid":%1,"program":"%4","arguments":["30"],"startTime":"earlier","started":true})"
            << false;
        QTest::newRow("not a record") << R"({"pid":"PID",,)" << false;
        QTest::newRow("a process that is gone")
            << R"({"pid":999999999,"program":"%4","arguments":[],"startTime":"%3","started":true})" << false;
    }

    // A record naming a live process that is not the engine: the stand-in in its place
    // is a `sleep` this test started, whose id the record gives.
    void recordsOfOtherProcessesAreNeverActedOn()
    {
        QFETCH(QString, record);
        QFETCH(bool, calledSingBox);
        const QString singBox =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sing-box"));
        QProcess other;
        if (calledSingBox)
            other.start(QStringLiteral("bash"),
                        {QStringLiteral("-c"), QStringLiteral("exec -a \"$0\" sleep 30"), singBox});
        else
            other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(other.waitForStarted());
        // Once bash has made itself the `sleep` it starts.
        const auto identityOfOther = [&] { return EngineHandle::identityOf(other.processId()); };
        QTRY_COMPARE(identityOfOther().value_or(EngineHandle::Identity{}).arguments,
                     QStringList{QStringLiteral("30")});
        const EngineHandle::Identity identity = *identityOfOther();
        QCOMPARE(identity.program == singBox, calledSingBox);
        QDir().mkpath(QFileInfo(EngineRecord::path()).absolutePath());
        QFile file(EngineRecord::path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QStringList values{QString::number(other.processId()), identity.program, identity.startTime,
                                 singBox};
        for (qsizetype i = 0; i < values.size(); ++i)
            record.replace(QStringLiteral("%%1").arg(i + 1), values.at(i));
        file.write(record.toUtf8());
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
