// The seam between the client and the engine service, with the service's faults: the
// client's own runner choice (ChosenRunner) against the real service binary with the
// stand-in engine, and sing-box beside this test for the runner in this process. The
// client's deadlines run on a virtual clock; the service is stopped (SIGSTOP) where it must
// say nothing.
#include "controllers/vpn_controller.h"
#include "engine/chosen_runner.h"
#include "private_directory_scope.h"
#include "process_alive.h"
#include "service_process.h"
#include "virtual_clock.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;

namespace {

const QString vless = QStringLiteral("vless://8f9e1c2a-0000-4000-8000-00000000beef@nl.example:443"
                                     "?security=tls&sni=nl.example#Amsterdam");
const EngineRequest bunker{EngineType::bunkerVless, vless, {}};

QString logOf(ChosenRunner &runner) { return std::get<QString>(QCoro::waitFor(runner.log())); }

// Stopped for as long as it lives: the service accepts (the system does that for it) and
// answers nothing.
class Frozen {
public:
    explicit Frozen(QProcess &process) : _pid(pid_t(process.processId())) { ::kill(_pid, SIGSTOP); }
    ~Frozen() { ::kill(_pid, SIGCONT); }

private:
    pid_t _pid;
};

} // namespace

class EngineSeamTest : public QObject {
    Q_OBJECT
    PrivateDirectoryScope _private; // the in-process runner's files stay inside this test

private slots:
    // No service when the client starts; one that comes later is used at the next connect.
    void aServiceThatAppearsLaterIsUsedAtTheNextConnect()
    {
        QTemporaryDir directory;
        const QString socket = directory.filePath(QStringLiteral("engine.sock"));
        VirtualClock clock;
        ChosenRunner runner(clock, socket);
        QCOMPARE(QCoro::waitFor(runner.adopt()), std::nullopt);
        QCOMPARE(QCoro::waitFor(runner.start(bunker)), std::nullopt);
        QVERIFY2(
            logOf(runner).contains(QStringLiteral("sing-box runs in this process: lumiva-vpn-service does "
                                                  "not answer at %1: no socket at")
                                       .arg(socket)),
            qPrintable(logOf(runner)));
        QCoro::waitFor(runner.stop());

        ServiceProcess service({.socket = socket});
        QVERIFY(service.ready());
        QCOMPARE(QCoro::waitFor(runner.start(bunker)), std::nullopt);
        QVERIFY(service.logs(QStringLiteral("connects bunkerVless")));
        QVERIFY(logOf(runner).startsWith(QStringLiteral("[client] sing-box runs in lumiva-vpn-service")));
        QCoro::waitFor(runner.stop());
    }

    // A service that accepts and never greets holds a connect up for its greeting's 2 s,
    // once: the next connects go to the runner in this process at once, for a while.
    void aServiceThatNeverGreetsCostsOneShortWait()
    {
        ServiceProcess service;
        QVERIFY(service.ready());
        VirtualClock clock;
        ChosenRunner runner(clock, service.socket());
        const Frozen frozen(service.process());
        QCoro::Task<EngineOutcome> first = runner.start(bunker);
        QTest::qWait(100);
        QVERIFY(!first.isReady());
        clock.advance(2s);
        QVERIFY(QTest::qWaitFor([&] { return first.isReady(); }, 5000));
        QVERIFY2(logOf(runner).contains(QStringLiteral("no greeting within 2000 ms")),
                 qPrintable(logOf(runner)));
        QCoro::waitFor(runner.stop());
        QCoro::Task<EngineOutcome> second = runner.start(bunker);
        QVERIFY(QTest::qWaitFor([&] { return second.isReady(); }, 5000)); // no clock moved
        QCoro::waitFor(runner.stop());
    }

    // A service that goes silent while the tunnel is up: the user's disconnect still ends
    // in "disconnected", at the stop's own bound, never held in "disconnecting".
    void aServiceThatNeverAnswersADisconnect()
    {
        ServiceProcess service;
        QVERIFY(service.ready());
        VirtualClock clock;
        ControllerServices services;
        services.clock = &clock;
        services.runner = std::make_unique<ChosenRunner>(clock, service.socket());
        services.measure = [](QString, int) -> QCoro::Task<std::optional<int>> { co_return std::nullopt; };
        VpnController controller(std::move(services));
        controller.initWithToken(QStringLiteral("KEY"), vless);
        controller.setEngine(EngineType::bunkerVless);
        controller.connect();
        QVERIFY(clock.runUntil([&] { return controller.status() == VpnStatus::connected; }));

        const Frozen frozen(service.process());
        controller.disconnect();
        QTest::qWait(100);
        QCOMPARE(controller.status(), VpnStatus::disconnecting);
        clock.advance(6s); // the stop's bound
        clock.advance(1s); // the closing effect
        QVERIFY(QTest::qWaitFor([&] { return controller.status() == VpnStatus::disconnected; }, 5000));
    }

    // The service killed while its engine comes up: the client hears that the tunnel went
    // with it, in the user's words.
    void aServiceKilledDuringAConnect()
    {
        ServiceProcess service({.engineScript = R"([{"sleepMs": 600000}])"});
        QVERIFY(service.ready());
        VirtualClock clock;
        ChosenRunner runner(clock, service.socket());
        QStringList failures;
        QObject::connect(&runner, &EngineRunner::failed, &runner,
                         [&](const EngineFailure &failure) { failures << engineFailureText(failure); });
        QCOMPARE(QCoro::waitFor(runner.start(bunker)), std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return runner.state().phase == EngineState::Phase::starting; }, 5000));
        ::kill(pid_t(service.process().processId()), SIGKILL);
        QVERIFY(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 5000));
        QCOMPARE(failures,
                 QStringList{QStringLiteral("Связь со службой Lumiva VPN потеряна, туннель закрыт")});
        QCOMPARE(runner.state(), EngineState{});
    }
};

QTEST_GUILESS_MAIN(EngineSeamTest)
#include "engine_seam_test.moc"
