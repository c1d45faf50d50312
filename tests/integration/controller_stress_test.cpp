// The controller with the real runner and the stand-in engine beside this test,
// driven through a few thousand random commands, engine behaviours and clock
// steps (fixed seed). After every step: at most one engine runs, the status
// agrees with the runner's last event or the last command, and nothing escapes.
#include "controllers/connection_error.h"
#include "controllers/vpn_controller.h"
#include "engine/engine_wire.h"
#include "engine/sing_box_runner.h"
#include "private_directory_scope.h"
#include "virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include <csignal>
#include <random>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

QString base64(const QString &text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

// The endpoint is already an address, so an AWG connect needs no name from the network.
const QString wgConf = QStringLiteral("[Interface]\nPrivateKey = cHJpdmF0ZQ==\nAddress = 10.8.0.2/32\n"
                                      "[Peer]\nPublicKey = cHVibGlj\nEndpoint = 127.0.0.1:51820\n");

// Gives every location a VLESS link, every even one an AWG link too, and ends with one Hysteria
// link: 3 locations make 3 + 2 + 1 = 6 links. Callers rely on the order: the first link is VLESS,
// the second the AWG link of location 0, the last Hysteria. That holds from one location up.
QList<ParsedLink> catalogueLinks(int locations)
{
    QList<ParsedLink> links;
    for (int i = 0; i < locations; ++i) {
        const QString name = QStringLiteral("Location %1").arg(i);
        links.append({name + QStringLiteral(" (Bunker)"),
                      QStringLiteral("vless://id%1@127.0.0.1:443?security=tls#x").arg(i)});
        // Odd locations get no AWG link, so a random selection can land on one that has nothing of
        // its own for the SPEED engine.
        if (i % 2 == 0)
            links.append({name + QStringLiteral(" (Speed)"), QStringLiteral("awg://") + base64(wgConf)});
    }
    links.append({QStringLiteral("Fast"), QStringLiteral("hysteria2://pw@127.0.0.1:443?sni=h#Fast")});
    return links;
}

// What the engine does after "run -c": scripts for the stand-in, chosen per launch.
const char *const engineScripts[] = {
    R"([{"err": "INFO inbound/tun[tun-in]: started at tun0"}])",
    R"([{"sleepMs": 40}, {"out": "inbound/tun started"}])",
    R"([{"out": "loading"}])",
    R"([{"err": "FATAL bad config"}, {"exit": 1}])",
    R"([{"out": "tun inbound started"}, {"sleepMs": 30}, {"exit": 0}])",
};

// The real runner, with one change: every launch gets a script for the stand-in engine,
// picked at random, through its environment. Counts the controller's commands to it.
class ScriptingRunner : public EngineRunner {
public:
    ScriptingRunner(Clock &clock, std::mt19937 &random)
        : _inner(std::make_unique<SingBoxRunner>(clock, SingBoxRunner::Options::forClient())),
          _random(random)
    {
        QObject::connect(_inner.get(), &EngineRunner::stateChanged, this, &EngineRunner::stateChanged);
        QObject::connect(_inner.get(), &EngineRunner::failed, this, &EngineRunner::failed);
    }

    int commands = 0; // connects and stops asked for

    QCoro::Task<EngineOutcome> start(EngineRequest request) override
    {
        ++commands;
        qputenv(
            "STANDIN_SCRIPT",
            engineScripts[std::uniform_int_distribution<size_t>(0, std::size(engineScripts) - 1)(_random)]);
        return _inner->start(std::move(request));
    }
    QCoro::Task<> stop() override
    {
        ++commands;
        return _inner->stop();
    }
    QCoro::Task<std::variant<QString, EngineFailure>> log() override { return _inner->log(); }
    QCoro::Task<std::optional<QString>> adopt() override { return _inner->adopt(); }
    EngineState state() const override { return _inner->state(); }

private:
    std::unique_ptr<SingBoxRunner> _inner;
    std::mt19937 &_random;
};

// The subscription server's answers, picked at random and arriving after a
// random wait on the virtual clock.
class RandomSubscription {
public:
    RandomSubscription(Clock &clock, std::mt19937 &random) : _clock(clock), _random(random) {}

    // The outcome is drawn before the wait, but the answer arrives only when the test moves the
    // clock far enough. Several sign-ins can therefore have fetches open at the same time, and an
    // answer can come after a sign-out.
    QCoro::Task<SubResult> fetch(QString)
    {
        const int roll = std::uniform_int_distribution(0, 9)(_random);
        // Up to two seconds of virtual time, so one short clock step may leave the answer pending
        // while a step of 3 s or more brings it.
        co_await _clock.sleep(std::chrono::milliseconds(std::uniform_int_distribution(0, 2000)(_random)));
        // Rolls 0, 1 and 2 are the three failures, a tenth of the answers each. The other seven
        // succeed.
        if (roll == 0)
            co_return SubResult::failure(SubStatus::expired);
        if (roll == 1)
            co_return SubResult::failure(SubStatus::networkError, QStringLiteral("offline"));
        if (roll == 2)
            co_return SubResult::failure(SubStatus::invalid, QStringLiteral("HTTP 500"));
        SubResult result;
        result.status = SubStatus::active;
        // Rolls 3 to 9 give 4 to 10 locations, so the list of servers changes its length between
        // sign-ins.
        result.links = catalogueLinks(1 + roll);
        result.vlessLink = result.links.first().link;
        result.awgLink = result.links.at(1).link;
        result.hysteriaLink = result.links.last().link;
        co_return result;
    }

private:
    Clock &_clock;
    std::mt19937 &_random;
};

// The stand-in engines that are children of this test and have not ended.
QList<pid_t> runningEngines()
{
    // Reads the processes from /proc instead of asking the runner, so an engine that the runner
    // has lost track of is counted as well.
    QList<pid_t> engines;
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        // A process may end between the listing and this open; it is then simply left out.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...
        const QByteArray line = stat.readAll();
        // The name in brackets may itself contain spaces or brackets, so the last ')' marks its
        // end. For "812 (sing-box) S 700 ..." close is 13, the rest from 15 on splits into "S",
        // "700" and so on, and the name is the 8 characters from position 5.
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        const QByteArray comm = line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1);
        // The parent's id keeps out engines started by other programs. State Z is a process that
        // has ended but has not been collected yet, so it does not count as running.
        if (comm == "sing-box" && fields.value(1) == self.toLatin1() && fields.value(0) != "Z")
            engines.append(pid_t(pid.toInt()));
    }
    return engines;
}

// A stopped engine dies a moment after its kill; give it that moment.
bool settlesTo(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 3000); }

QString describe(VpnStatus status) { return textForm(status); }

} // namespace

class ControllerStressTest : public QObject {
    Q_OBJECT
    PrivateDirectoryScope _private; // the configuration file stays inside this test

private slots:
    void initTestCase()
    {
        // Without /proc runningEngines() would always be empty, and the checks on the number of
        // engines would pass without testing anything.
        if (!QFile::exists(QStringLiteral("/proc/self/stat")))
            QSKIP("counting engine processes needs /proc");
    }

    void randomCommandsAndEvents()
    {
        // One generator per source, so the commands stay the same sequence however
        // the engines' output interleaves with them.
        std::mt19937 random(20261215);
        std::mt19937 engineRandom(7);
        std::mt19937 subscriptionRandom(11);
        VirtualClock clock;
        RandomSubscription subscription(clock, subscriptionRandom);
        ControllerServices services;
        services.clock = &clock;
        auto runner = std::make_unique<ScriptingRunner>(clock, engineRandom);
        ScriptingRunner *platform = runner.get();
        services.runner = std::move(runner);
        services.fetchLinks = [&subscription](QString key) { return subscription.fetch(std::move(key)); };
        services.measure = [](QString, int) -> QCoro::Task<std::optional<int>> { co_return std::nullopt; };
        auto controller = std::make_unique<VpnController>(std::move(services));
        VpnController &ctrl = *controller;

        QStringList trail; // the last steps, shown when a check fails
        QString broken;
        auto check = [&](bool holds, const QString &what) {
            if (!holds && broken.isEmpty())
                broken = what + QStringLiteral(" (status ") + describe(ctrl.status()) +
                         QStringLiteral(") after: ") +
                         trail.mid(std::max<qsizetype>(0, trail.size() - 12)).join(QStringLiteral(" | "));
        };

        // What the runner tells is seen right after the controller handled it (both queued, in order).
        QObject::connect(
            platform, &EngineRunner::stateChanged, &ctrl,
            [&](const EngineState &state) {
                trail << QStringLiteral("state ") +
                             engine_wire::stateToJson(state).value(QStringLiteral("phase")).toString();
                if (state.phase == EngineState::Phase::idle && ctrl.status() == VpnStatus::connecting)
                    return;
                const VpnStatus expected = state.phase == EngineState::Phase::running ? VpnStatus::connected
                                           : state.phase == EngineState::Phase::starting
                                               ? VpnStatus::connecting
                                               : VpnStatus::disconnected;
                // An engine starting or up after the user's stop or cancel is being closed again.
                const bool closedAgain =
                    expected != VpnStatus::disconnected && ctrl.status() == VpnStatus::disconnecting;
                check(ctrl.status() == expected || closedAgain,
                      QStringLiteral("status after the ") + trail.last());
            },
            Qt::QueuedConnection);
        QObject::connect(
            platform, &EngineRunner::failed, &ctrl,
            [&](const EngineFailure &failure) {
                const QString text = engineFailureText(failure);
                trail << QStringLiteral("failure ") + text.left(40);
                // A start time-out ends only the attempt it belongs to.
                if (failure.kind == EngineFailure::Kind::startTimedOut)
                    return;
                // Ended, or being brought back for the failure.
                check(ctrl.status() == VpnStatus::disconnected ||
                          (ctrl.recovery().active && ctrl.recovery().cause.text() == text),
                      QStringLiteral("status after ") + text);
                check(ctrl.lastError().text() == text, QStringLiteral("error text after ") + text);
            },
            Qt::QueuedConnection);

        // After a sign-out, every sequence under way stops at its next check and no
        // start guard fires: the runner hears nothing until the next toggle or switch.
        std::optional<int> runnerCommandsAtSignOut;

        std::vector<QCoro::Task<>> commands;
        const auto settle = [&] { QTest::qWait(std::uniform_int_distribution(0, 12)(random)); };
        const int steps = 2500;
        for (int step = 0; step < steps && broken.isEmpty(); ++step) {
            const VpnStatus before = ctrl.status();
            const int roll = std::uniform_int_distribution(0, 99)(random);
            try {
                if (roll < 22) {
                    trail << QStringLiteral("toggle from ") + describe(before);
                    runnerCommandsAtSignOut.reset();
                    commands.push_back(ctrl.toggle());
                    switch (before) {
                    case VpnStatus::disconnected:
                        check(ctrl.status() == VpnStatus::connecting ||
                                  (ctrl.status() == VpnStatus::disconnected && ctrl.lastError()),
                              QStringLiteral("a connect starts or fails with a reason"));
                        break;
                    case VpnStatus::connecting:
                        check(ctrl.status() == VpnStatus::disconnected, QStringLiteral("a cancel"));
                        break;
                    case VpnStatus::connected:
                        check(ctrl.status() == VpnStatus::disconnecting, QStringLiteral("a disconnect"));
                        break;
                    case VpnStatus::disconnecting:
                        check(ctrl.status() == VpnStatus::disconnecting,
                              QStringLiteral("toggle does nothing"));
                        break;
                    }
                } else if (roll < 30) {
                    const EngineType engine = roll % 2 ? EngineType::speedAwg : EngineType::bunkerVless;
                    trail << QStringLiteral("setEngine ") + bareName(engine);
                    runnerCommandsAtSignOut.reset();
                    const bool live = before == VpnStatus::connected || before == VpnStatus::connecting;
                    const bool changes = engine != ctrl.engine();
                    commands.push_back(ctrl.setEngine(engine));
                    check(ctrl.engine() == engine || (live && changes),
                          QStringLiteral("the engine is chosen"));
                    if (!changes || !live)
                        check(ctrl.status() == before, QStringLiteral("an engine choice while idle"));
                } else if (roll < 38) {
                    const QList<ServerNode> servers = ctrl.servers();
                    const ServerNode node =
                        servers.at(std::uniform_int_distribution<qsizetype>(0, servers.size() - 1)(random));
                    trail << QStringLiteral("select ") + node.id();
                    const bool moves = (before == VpnStatus::connected || before == VpnStatus::connecting) &&
                                       node.id() != ctrl.selectedServer().id();
                    if (moves) // a command of the user's: the tunnel moves to the new location
                        runnerCommandsAtSignOut.reset();
                    ctrl.selectServer(node);
                    // Moving it may end at once, with nothing left to connect with.
                    check(ctrl.selectedServer().id() == node.id() &&
                              (moves ? ctrl.status() == VpnStatus::connecting ||
                                           ctrl.status() == VpnStatus::disconnected
                                     : ctrl.status() == before),
                          QStringLiteral("a selection moves a live tunnel and changes nothing else"));
                } else if (roll < 44) {
                    const bool withLinks = roll % 2;
                    trail << (withLinks ? QStringLiteral("initWithToken with links")
                                        : QStringLiteral("initWithToken"));
                    if (withLinks) {
                        const QList<ParsedLink> links = catalogueLinks(3);
                        ctrl.initWithToken(QStringLiteral("KEY"), links.first().link, links.at(1).link,
                                           links.last().link, links);
                    } else {
                        ctrl.initWithToken(QStringLiteral("KEY"));
                    }
                    check(ctrl.status() == before, QStringLiteral("a sign-in leaves the tunnel"));
                } else if (roll < 48) {
                    trail << QStringLiteral("invalidateToken");
                    ctrl.invalidateToken();
                    check(ctrl.status() == before && !ctrl.token(),
                          QStringLiteral("a sign-out leaves the tunnel"));
                    if (!runnerCommandsAtSignOut)
                        runnerCommandsAtSignOut = platform->commands;
                } else if (roll < 52) {
                    const QList<pid_t> engines = runningEngines();
                    trail << QStringLiteral("kill %1 engine(s)").arg(engines.size());
                    for (pid_t pid : engines)
                        ::kill(pid, SIGKILL);
                } else if (roll < 80) {
                    static constexpr std::chrono::milliseconds advances[] = {16ms, 300ms, 900ms,
                                                                             3s,   10s,   26s};
                    const auto by =
                        advances[std::uniform_int_distribution<size_t>(0, std::size(advances) - 1)(random)];
                    trail << QStringLiteral("advance %1 ms").arg(by.count());
                    clock.advance(by);
                } else {
                    trail << QStringLiteral("settle");
                    settle();
                }
                settle();
            } catch (const std::exception &error) {
                check(false, QStringLiteral("escaped: ") + QString::fromUtf8(error.what()));
            }

            if (runnerCommandsAtSignOut)
                check(platform->commands == *runnerCommandsAtSignOut,
                      QStringLiteral("nothing under way goes on after a sign-out"));
            check(runningEngines().size() <= 1 || settlesTo([] { return runningEngines().size() <= 1; }),
                  QStringLiteral("at most one engine"));
            if (ctrl.status() == VpnStatus::disconnected)
                check(settlesTo([] { return runningEngines().isEmpty(); }),
                      QStringLiteral("no engine while disconnected"));
        }
        QVERIFY2(broken.isEmpty(), qPrintable(broken));

        // A last disconnect: nothing may be left running.
        if (ctrl.status() == VpnStatus::connected || ctrl.status() == VpnStatus::connecting)
            commands.push_back(ctrl.toggle());
        clock.advance(30s);
        QTest::qWait(20);
        clock.advance(30s);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
        check(ctrl.status() == VpnStatus::disconnected,
              QStringLiteral("the last disconnect ends disconnected"));
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
        QVERIFY(settlesTo([] { return runningEngines().isEmpty(); }));

        int finished = 0;
        for (QCoro::Task<> &command : commands) {
            if (!command.isReady())
                continue;
            ++finished;
            try {
                QCoro::waitFor(command);
            } catch (const std::exception &error) {
                QFAIL(qPrintable(QStringLiteral("a command failed: ") + QString::fromUtf8(error.what())));
            }
        }
        QCOMPARE(finished, int(commands.size()));
        // What the run went through, so a change that starves it of engines shows.
        // How many engines reach their start line within the short waits depends on
        // the machine (about 45 here, 19 on a slow sanitizer run): a floor, not a figure.
        QHash<QString, int> seen;
        for (const QString &step : std::as_const(trail))
            ++seen[step.section(QLatin1Char(' '), 0, 1).left(24)];
        qInfo() << "steps and what the runner told:" << seen;
        QVERIFY(seen.value(QStringLiteral("state running")) >= 5);
    }
};

QTEST_GUILESS_MAIN(ControllerStressTest)
#include "controller_stress_test.moc"
