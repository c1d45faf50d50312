// The sing-box runner against the stand-in engine, which the build lays beside
// this test executable: real child processes, real files, real name lookups.
#include "platform/executable_paths.h"
#include "engine/engine_log.h"
#include "engine/engine_record.h"
#include "engine/engine_registry.h"
#include "engine/singbox_log_line.h"
#include "engine/engine_wire.h"
#include "engine/sing_box_runner.h"
#include "engine/singbox_config.h"
#include "engine/wireguard_endpoint_resolver.h"
#include "support/private_directory_scope.h"
#include "support/process_alive.h"
#include "support/virtual_clock.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#endif

using namespace std::chrono_literals;

namespace {

const QString startLine = QStringLiteral("inbound/tun[tun-in]: started at tun0");
const QString colouredStartLine = QStringLiteral("\x1b[36mINFO\x1b[0m inbound/tun[tun-in]: started at tun0");

// The stand-in's script, which it reads from its environment for a document that carries
// none: every connect of these tests goes through this link.
QByteArray script(const QJsonArray &steps) { return QJsonDocument(steps).toJson(QJsonDocument::Compact); }
const QString scriptedLink =
    QStringLiteral("vless://8f9e1c2a-0000-4000-8000-00000000beef@127.0.0.1:443?security=tls#Scripted");

QString awgLinkOf(const QString &conf) { return QStringLiteral("awg://") + QString::fromLatin1(conf.toUtf8().toBase64()); }

QJsonObject out(const QString &line) { return {{QStringLiteral("out"), line}}; }
QJsonObject err(const QString &line) { return {{QStringLiteral("err"), line}}; }
QJsonObject rawOut(const char *hex) { return {{QStringLiteral("rawOut"), QLatin1String(hex)}}; }
QJsonObject sleepMs(int ms) { return {{QStringLiteral("sleepMs"), ms}}; }
QJsonObject exitWith(int code) { return {{QStringLiteral("exit"), code}}; }
QJsonObject onTerm(const QString &line) { return {{QStringLiteral("onTerm"), line}}; }
QJsonObject ignoreTerm() { return {{QStringLiteral("ignoreTerm"), true}}; }

// What a real sing-box writes when it cannot bring its TUN inbound up.
const QString missingRoute = QStringLiteral("ERROR[0000] network: missing default interface");
const QString tunDenied = QStringLiteral(
    "FATAL[0000] start service: start inbound/tun[tun-in]: configure tun interface: permission denied");

SingBoxRunner::Options optionsFor(const QString &engineDirectory)
{
    SingBoxRunner::Options options = SingBoxRunner::Options::forClient();
    options.engineDirectory = engineDirectory;
    return options;
}

// What the runner told, as a listener sees it: "starting", "running", or "failed KIND" with
// the exit code and ": DETAIL" when there are.
QString described(const EngineFailure &failure)
{
    QString text = QStringLiteral("failed ") + engine_wire::failureToJson(failure).value(QStringLiteral("kind")).toString();
    if (failure.exitCode)
        text += u' ' + QString::number(*failure.exitCode);
    if (!failure.detail.isEmpty())
        text += QStringLiteral(": ") + failure.detail;
    return text;
}

// One runner on virtual time, with what it told as a listener sees it.
struct Harness {
    explicit Harness(const QString &engineDirectory = {}) : runner(clock, optionsFor(engineDirectory))
    {
        QObject::connect(
            &runner, &EngineRunner::stateChanged, &listener,
            [this](const EngineState &state) {
                events << engine_wire::stateToJson(state).value(QStringLiteral("phase")).toString();
            },
            Qt::QueuedConnection);
        QObject::connect(
            &runner, &EngineRunner::failed, &listener,
            [this](const EngineFailure &failure) { events << described(failure); }, Qt::QueuedConnection);
    }

    // A connect whose engine follows `steps`.
    QCoro::Task<EngineOutcome> start(const QJsonArray &steps, const QString &note = {})
    {
        qputenv("STANDIN_SCRIPT", script(steps));
        return runner.start({EngineType::bunkerVless, scriptedLink, note});
    }
    EngineOutcome connect(const QJsonArray &steps, const QString &note = {})
    {
        return QCoro::waitFor(start(steps, note));
    }
    // Not awaited: the stop runs on until the process has gone.
    void disconnect() { runner.stop(); }
    QString log() { return std::get<QString>(QCoro::waitFor(runner.log())); }
    QStringList logLines() { return log().split(u'\n', Qt::SkipEmptyParts); }

    // The pids the stand-in processes announced, in order.
    QList<qint64> pids()
    {
        static const QRegularExpression announcement(QStringLiteral("^standin pid (\\d+)$"),
                                                     QRegularExpression::MultilineOption);
        QList<qint64> found;
        for (auto it = announcement.globalMatch(log()); it.hasNext();)
            found << it.next().captured(1).toLongLong();
        return found;
    }
    // Waits until `count` stand-ins have announced themselves; the last one's pid.
    qint64 awaitPid(int count)
    {
        if (!QTest::qWaitFor([&] { return pids().size() >= count; }))
            return -1;
        return pids().at(count - 1);
    }

    VirtualClock clock;
    SingBoxRunner runner;
    QObject listener;
    QStringList events;
};

} // namespace

class SingBoxRunnerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void startLineOnEitherStreamConnects_data();
    void startLineOnEitherStreamConnects();
    void looksLikeStarted_data();
    void looksLikeStarted();
    void tunInterfaceName_data();
    void tunInterfaceName();
    void exitIsReported_data();
    void exitIsReported();
    void outputLinesAreDecodedAndLogged();
    void missingExecutableFailsToLaunch();
    void startDeadlineKillsWithoutReportingTheExit();
    void secondConnectSilencesTheFirstProcess();
    void stopAsksSingBoxToCleanUp();
    void stopKillsWhatIgnoresTheAsk();
    void nextEngineStartsOnlyOnceThePreviousIsGone_data();
    void nextEngineStartsOnlyOnceThePreviousIsGone();
    void configFileThatCannotBeWrittenIsAnError();
    void anEngineThatCannotBeRecordedNeverRuns_data();
    void anEngineThatCannotBeRecordedNeverRuns();
    void outputWithoutLineFeedsIsCutIntoLines();
    void stopBeforeTheProcessRunsLeavesNone_data();
    void stopBeforeTheProcessRunsLeavesNone();
    void logIsCappedAndCut();
    void configFileIsPrivateAndReplaced_data();
    void configFileIsPrivateAndReplaced();
    void endpointLinesAreResolved_data();
    void endpointLinesAreResolved();
    void stopDuringEndpointLookupStartsNothing();
    void wireGuardFamilyConnectLaunchesTheResolvedConfiguration_data();
    void wireGuardFamilyConnectLaunchesTheResolvedConfiguration();

private:
    PrivateDirectoryScope _private;
};

void SingBoxRunnerTest::initTestCase()
{
    // The configuration file goes to the user's private directory (`_private`, kept
    // inside this test); on Windows to the temporary directory.
    qputenv("TMP", QFile::encodeName(_private.path()));
    qputenv("TEMP", QFile::encodeName(_private.path()));
    QVERIFY2(QFileInfo::exists(executable_paths::nativeJoin(QCoreApplication::applicationDirPath(),
                                                            executable_paths::singBoxFileName())),
             "the stand-in engine must be built beside the test");
}

void SingBoxRunnerTest::init()
{
    QFile::remove(SingBoxRunner::configPath());
    // A connect of its own gives the stand-in no script: it behaves like a working sing-box.
    qunsetenv("STANDIN_SCRIPT");
}

void SingBoxRunnerTest::startLineOnEitherStreamConnects_data()
{
    QTest::addColumn<QJsonObject>("startStep");
    QTest::addColumn<QString>("loggedLine");
    QTest::newRow("standard output") << out(startLine) << startLine;
    // Where sing-box really writes it: standard error, in colour.
    QTest::newRow("standard error, coloured")
        << err(colouredStartLine) << QStringLiteral("[ERR] INFO ") + startLine;
}

void SingBoxRunnerTest::startLineOnEitherStreamConnects()
{
    QFETCH(QJsonObject, startStep);
    QFETCH(QString, loggedLine);
    Harness h;
    const QDateTime before = QDateTime::currentDateTimeUtc();
    QVERIFY(!h.connect({sleepMs(30), startStep}));
    const qint64 pid = h.awaitPid(1);
    QCOMPARE(h.runner.state().tunnel, std::nullopt); // not before the start line
    QTRY_COMPARE(h.events, (QStringList{"starting", "running"}));
    QVERIFY(h.logLines().contains(loggedLine));
    QVERIFY(!h.log().contains(QChar(0x1b)));
    const std::optional<TunnelInterface> tunnel = h.runner.state().tunnel;
    QVERIFY(tunnel);
    QCOMPARE(tunnel->name, QStringLiteral("tun0"));
    QVERIFY(tunnel->upSince >= before && tunnel->upSince <= QDateTime::currentDateTimeUtc());
    QCOMPARE(tunnel->upSince.timeSpec(), Qt::UTC);
    // Kept with the engine's record, for a later run that takes it over.
    QCOMPARE(EngineRecord::read()->tunnel, tunnel);

    // A launch that started is left alone by its start deadline.
    h.clock.advance(25s);
    QVERIFY(processAlive(pid));

    h.disconnect();
    QCOMPARE(h.runner.state().tunnel, std::nullopt);
    QTRY_VERIFY(!processAlive(pid));
    VirtualClock::settle();
    QCOMPARE(h.events, (QStringList{"starting", "running"}));
}

void SingBoxRunnerTest::looksLikeStarted_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("started");
    QTest::newRow("sing-box tun line") << startLine << true;
    QTest::newRow("mixed case") << QStringLiteral("TUN interface STARTED") << true;
    QTest::newRow("inbound") << QStringLiteral("Inbound/mixed: Starting") << true;
    QTest::newRow("start alone") << QStringLiteral("router: start") << false;
    QTest::newRow("sing-box started") << QStringLiteral("INFO[0000] sing-box started (0.12s)") << true;
    QTest::newRow("timestamp and context")
        << QStringLiteral("-0700 2026-12-15 14:03:11 INFO [1739502 0ms] inbound/tun[tun-in]: started at tun0")
        << true;
    QTest::newRow("fatal TUN line") << tunDenied << false;
    QTest::newRow("initialize TUN line")
        << QStringLiteral(
               "FATAL[0000] start service: initialize inbound/tun[tun-in]: configure tun interface: invalid "
               "argument")
        << false;
    QTest::newRow("panic") << QStringLiteral("PANIC[0000] inbound/tun started: runtime error") << false;
    QTest::newRow("error level without the word")
        << QStringLiteral("ERROR[0000] inbound/tun: start refused") << false;
    QTest::newRow("failed at info level")
        << QStringLiteral("INFO[0000] start inbound/tun failed, retrying") << false;
    QTest::newRow("tun alone") << QStringLiteral("opening tun0") << false;
    QTest::newRow("empty") << QString() << false;
}

void SingBoxRunnerTest::looksLikeStarted()
{
    QFETCH(QString, line);
    QFETCH(bool, started);
    QCOMPARE(singbox_log::looksLikeStarted(line), started);
}

void SingBoxRunnerTest::tunInterfaceName_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name"); // empty: none
    QTest::newRow("sing-box's start line") << startLine << "tun0";
    QTest::newRow("after a timestamp, another tag")
        << QStringLiteral("+0000 2026-12-15 14:03:11 INFO inbound/tun[tun]: started at utun-4.x_1")
        << "utun-4.x_1";
    QTest::newRow("longest name") << startLine.chopped(4) + QString(64, u'a') << QString(64, u'a');
    QTest::newRow("name too long") << startLine.chopped(4) + QString(65, u'a') << "";
    QTest::newRow("a path") << startLine.chopped(4) + QStringLiteral("../../etc") << "";
    QTest::newRow("dots only") << startLine.chopped(4) + QStringLiteral("..") << "";
    QTest::newRow("a slash") << startLine.chopped(4) + QStringLiteral("tun/0") << "";
    QTest::newRow("a failure naming it")
        << QStringLiteral("ERROR[0000] inbound/tun[tun-in]: started at tun0") << "";
    QTest::newRow("another inbound") << QStringLiteral("INFO inbound/mixed[in]: started at 127.0.0.1:2080")
                                     << "";
    QTest::newRow("sing-box started") << QStringLiteral("INFO[0000] sing-box started (0.12s)") << "";
}

void SingBoxRunnerTest::tunInterfaceName()
{
    QFETCH(QString, line);
    QFETCH(QString, name);
    QCOMPARE(singbox_log::tunInterfaceName(line),
             name.isEmpty() ? std::nullopt : std::optional<QString>(name));
}

void SingBoxRunnerTest::exitIsReported_data()
{
    QTest::addColumn<QJsonArray>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("clientLine"); // what the runner adds to the log, if anything
    // Up, then gone without being asked to: the window must not fall back to "ready" as if
    // the user had stopped it.
    QTest::newRow("exit after start")
        << QJsonArray{out(startLine), sleepMs(50), exitWith(0)}
        << QStringList{"starting", "running", "failed exited 0"}
        << "[client] sing-box exited while the tunnel was up (code 0)";
    QTest::newRow("later start lines say nothing")
        << QJsonArray{err(startLine), out(startLine), err(startLine), sleepMs(50), exitWith(3)}
        << QStringList{"starting", "running", "failed exited 3"}
        << "[client] sing-box exited while the tunnel was up (code 3)";
    QTest::newRow("a failure after the start line is quoted")
        << QJsonArray{err(startLine), err(missingRoute),
                      err(QStringLiteral("FATAL[0000] start service: post-start inbound/tun[tun-in]: "
                                         "add route 0: file exists")),
                      err(missingRoute), exitWith(1)}
        << QStringList{"starting", "running",
                       "failed exited 1: start service: post-start inbound/tun[tun-in]: add "
                       "route "
                       "0: file exists"}
        << "[client] sing-box exited while the tunnel was up (code 1)";
    // Told apart from any other exit: the user hears the way out.
    QTest::newRow("TUN refused: never connected, and the exit says why")
        << QJsonArray{err(missingRoute), err(tunDenied), exitWith(1)}
        << QStringList{"starting", "failed noTunnelRight: start service: start inbound/tun[tun-in]: configure "
                                   "tun interface: permission denied"}
        << "";
    QTest::newRow("the same in colour, after a timestamp")
        << QJsonArray{err(QStringLiteral(
                          "+0000 2026-12-15 14:03:11 \x1b[31mERROR\x1b[0m network: missing default "
                          "interface")),
                      err(QStringLiteral(
                          "+0000 2026-12-15 14:03:11 \x1b[31mFATAL\x1b[0m[0000] start service: "
                          "initialize inbound/tun[tun-in]: configure tun interface: invalid argument")),
                      exitWith(1)}
        << QStringList{"starting",
                       "failed exited 1: start service: initialize inbound/tun[tun-in]: "
                       "configure tun interface: invalid argument"}
        << "";
    QTest::newRow("an error alone is quoted too")
        << QJsonArray{err(missingRoute), exitWith(1)}
        << QStringList{"starting", "failed exited 1: network: missing default interface"}
        << "";
    QTest::newRow("sing-box started counts")
        << QJsonArray{err(QStringLiteral("INFO[0000] sing-box started (0.12s)")), sleepMs(50), exitWith(0)}
        << QStringList{"starting", "running", "failed exited 0"}
        << "[client] sing-box exited while the tunnel was up (code 0)";
    QTest::newRow("exit before start")
        << QJsonArray{out(QStringLiteral("FATAL decode config")), exitWith(1)}
        << QStringList{"starting", "failed exited 1: decode config"} << "";
}

void SingBoxRunnerTest::exitIsReported()
{
    QFETCH(QJsonArray, steps);
    QFETCH(QStringList, expected);
    QFETCH(QString, clientLine);
    Harness h;
    h.connect(steps);
    const qint64 pid = h.awaitPid(1);
    QTRY_VERIFY(!processAlive(pid));
    QTRY_COMPARE(h.events, expected);
    h.clock.advance(25s); // the deadline of an ended launch says nothing
    QCOMPARE(h.events, expected);
    const QStringList added = h.logLines().filter(QRegularExpression(QStringLiteral("^\\[client\\]")));
    QCOMPARE(added, clientLine.isEmpty() ? QStringList() : QStringList{clientLine});
    QCOMPARE(h.runner.state().tunnel, std::nullopt);
    QVERIFY(!EngineRecord::read());
}

void SingBoxRunnerTest::outputLinesAreDecodedAndLogged()
{
    Harness h;
    // "ok", an invalid byte, CR LF; then a last line without a line feed.
    h.connect({rawOut("6f6bff0d0a"), err(QStringLiteral("\x1b[1;31mFATAL\x1b[0m boom")), rawOut("7461696c"),
               exitWith(0)});
    QTRY_COMPARE(h.events, (QStringList{"starting", "failed exited 0: boom"}));
    QStringList output, errors;
    for (const QString &line : h.logLines())
        (line.startsWith(QLatin1String("[ERR] ")) ? errors : output) << line;
    QCOMPARE(output.mid(1), (QStringList{QStringLiteral("ok\uFFFD"), QStringLiteral("tail")}));
    QCOMPARE(errors, QStringList{QStringLiteral("[ERR] FATAL boom")});
}

void SingBoxRunnerTest::missingExecutableFailsToLaunch()
{
    QTemporaryDir empty;
    Harness h(empty.path());
    QVERIFY(!h.connect({}));
    QTRY_COMPARE(h.events.size(), 2);
    QCOMPARE(h.events.first(), QStringLiteral("starting"));
    const QString prefix = QStringLiteral("failed launchFailed: ");
    QVERIFY2(h.events.last().startsWith(prefix) && h.events.last().size() > prefix.size(),
             qPrintable(h.events.last()));
}

void SingBoxRunnerTest::startDeadlineKillsWithoutReportingTheExit()
{
    Harness h;
    h.connect({out(QStringLiteral("waiting for nothing"))});
    const qint64 pid = h.awaitPid(1);
    QTRY_VERIFY(h.log().contains(QStringLiteral("waiting for nothing")));
    const QString log = h.log();
    h.clock.advance(25s - 1ms);
    QCOMPARE(h.events, QStringList{"starting"});
    QVERIFY(processAlive(pid));

    // The time-out carries the log as it was then.
    h.clock.advance(1ms);
    QTRY_VERIFY(!processAlive(pid));
    VirtualClock::settle();
    QCOMPARE(h.events, (QStringList{"starting", QStringLiteral("failed startTimedOut: ") + log}));
}

void SingBoxRunnerTest::secondConnectSilencesTheFirstProcess()
{
    Harness h;
    h.connect({out(QStringLiteral("first"))});
    const qint64 first = h.awaitPid(1);
    h.connect({sleepMs(30), err(startLine)});
    const qint64 second = h.awaitPid(2);
    QTRY_VERIFY(!processAlive(first));
    QTRY_COMPARE(h.events, (QStringList{"starting", "starting", "running"}));

    h.clock.advance(25s); // the first launch's deadline is stale, the second one started
    h.disconnect();
    QTRY_VERIFY(!processAlive(second));
    VirtualClock::settle();
    QCOMPARE(h.events, (QStringList{"starting", "starting", "running"}));
}

void SingBoxRunnerTest::stopAsksSingBoxToCleanUp()
{
    Harness h;
    h.connect({onTerm(QStringLiteral("standin cleaned up")), err(startLine)});
    const qint64 pid = h.awaitPid(1);
    QTRY_COMPARE(h.events, (QStringList{"starting", "running"}));

    QCoro::Task<> stopping = h.runner.stop();
    QTRY_VERIFY(!processAlive(pid));
    QTRY_VERIFY(stopping.isReady());
    QVERIFY(h.logLines().contains(QStringLiteral("standin cleaned up")));
    VirtualClock::settle();
    QCOMPARE(h.events, (QStringList{"starting", "running"}));
}

void SingBoxRunnerTest::stopKillsWhatIgnoresTheAsk()
{
    Harness h;
    h.connect({ignoreTerm(), err(startLine)});
    const qint64 pid = h.awaitPid(1);
    QTRY_COMPARE(h.events, (QStringList{"starting", "running"}));

    QCoro::Task<> stopping = h.runner.stop();
    QTest::qWait(200);
    h.clock.advance(1499ms);
    QTest::qWait(100);
    QVERIFY(processAlive(pid));
    QVERIFY(!stopping.isReady());
    h.clock.advance(1ms);
    QTRY_VERIFY(!processAlive(pid));
    QTRY_VERIFY(stopping.isReady());
}

void SingBoxRunnerTest::nextEngineStartsOnlyOnceThePreviousIsGone_data()
{
    QTest::addColumn<bool>("stopFirst");
    QTest::newRow("a second connect stops the first") << false;
    // The controller's own stop is bounded, so its connect may come while the stopped
    // engine is still in its grace.
    QTest::newRow("a connect while a stop runs") << true;
}

void SingBoxRunnerTest::nextEngineStartsOnlyOnceThePreviousIsGone()
{
    QFETCH(bool, stopFirst);
    Harness h;
    h.connect({ignoreTerm(), err(startLine)});
    const qint64 first = h.awaitPid(1);
    QTRY_COMPARE(h.events, (QStringList{"starting", "running"}));

    if (stopFirst)
        h.disconnect();
    QCoro::Task<EngineOutcome> second = h.start({err(startLine)});
    QTest::qWait(300);
    QCOMPARE(h.pids().size(), 1); // never two engines at once
    QVERIFY(processAlive(first));
    h.clock.advance(1500ms);
    QVERIFY(!QCoro::waitFor(std::move(second)));
    QVERIFY(!processAlive(first));
    const qint64 next = h.awaitPid(2);
    QTRY_COMPARE(h.events, (QStringList{"starting", "running", "starting", "running"}));
    h.disconnect();
    QTRY_VERIFY(!processAlive(next));
}

// Something else stands where the file must go: the attempt ends with the reason
// after its start, and nothing is left running.
void SingBoxRunnerTest::configFileThatCannotBeWrittenIsAnError()
{
    QVERIFY(QDir().mkpath(SingBoxRunner::configPath()));
    Harness h;
    QVERIFY(!h.connect({err(startLine)}));
    QTRY_COMPARE(h.events.size(), 2);
    QCOMPARE(h.events.first(), QStringLiteral("starting"));
    QVERIFY2(h.events.last().startsWith(QStringLiteral("failed configNotWritten: cannot replace ")) &&
                 h.events.last().contains(QStringLiteral("lumiva_sb.json")),
             qPrintable(h.events.last()));
    QVERIFY(h.runner.findChildren<QProcess *>().isEmpty());
    QVERIFY(QDir().rmdir(SingBoxRunner::configPath()));
}

// A process that writes without ever ending a line is held to lines of 64 KiB: what is
// held back for the rest of a line never grows past that.
void SingBoxRunnerTest::outputWithoutLineFeedsIsCutIntoLines()
{
    Harness h;
    // 100 KiB twice, without a line feed.
    const QJsonObject chunk{{QStringLiteral("rawOut"), QString::fromLatin1(QByteArray(1024, 'a').toHex())},
                            {QStringLiteral("times"), 100}};
    h.connect({chunk, chunk, out(QStringLiteral("end"))});
    QTRY_VERIFY(h.log().endsWith(QStringLiteral("end\n")));
    // 200 KiB: three lines of 64 KiB were cut off, the rest ends with "end".
    QCOMPARE(h.logLines().last(), QString(8 * 1024, u'a') + QStringLiteral("end"));
    h.disconnect();
}

namespace {
enum class StopWhen { duringFileWrite, duringProcessStart };
}
Q_DECLARE_METATYPE(StopWhen)

void SingBoxRunnerTest::stopBeforeTheProcessRunsLeavesNone_data()
{
    QTest::addColumn<StopWhen>("stopWhen");
    QTest::newRow("during the file write") << StopWhen::duringFileWrite;
    QTest::newRow("during the process start") << StopWhen::duringProcessStart;
}

// Counts the process objects the runner creates, and runs `onCreated` as soon as it has
// created one, before that process runs.
class ProcessWatch : public QObject {
public:
    explicit ProcessWatch(SingBoxRunner &runner, std::function<void()> onCreated = {})
        : _onCreated(std::move(onCreated))
    {
        runner.installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded && ++created && _onCreated)
            _onCreated();
        return false;
    }
    int created = 0;

private:
    std::function<void()> _onCreated;
};

void SingBoxRunnerTest::stopBeforeTheProcessRunsLeavesNone()
{
    QFETCH(StopWhen, stopWhen);
    Harness h;
    ProcessWatch watch(h.runner, [&] {
        if (stopWhen == StopWhen::duringProcessStart)
            QMetaObject::invokeMethod(
                &h.listener, [&h] { h.runner.stop(); }, Qt::QueuedConnection);
    });
    QCoro::Task<EngineOutcome> connecting = h.start({out(startLine)});
    if (stopWhen == StopWhen::duringFileWrite)
        h.disconnect();
    QVERIFY(!QCoro::waitFor(std::move(connecting)));

    QTRY_VERIFY(h.runner.findChildren<QProcess *>().isEmpty());
    for (qint64 pid : h.pids())
        QTRY_VERIFY(!processAlive(pid));
    h.clock.advance(25s);
    QCOMPARE(h.events, QStringList{"starting"});
    QCOMPARE(watch.created, stopWhen == StopWhen::duringFileWrite ? 0 : 1);
    QVERIFY(QFileInfo::exists(SingBoxRunner::configPath()));
}

namespace {
enum class RecordBlocked { byItsNote, beforeTheLaunch, onceTheEngineRuns };
}
Q_DECLARE_METATYPE(RecordBlocked)

void SingBoxRunnerTest::anEngineThatCannotBeRecordedNeverRuns_data()
{
    QTest::addColumn<RecordBlocked>("blocked");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a note too long") << RecordBlocked::byItsNote << "its note is longer than 4096 bytes";
    // Something else stands where the record must go.
    QTest::newRow("before the launch") << RecordBlocked::beforeTheLaunch << "cannot replace ";
    QTest::newRow("once the engine runs") << RecordBlocked::onceTheEngineRuns << "cannot replace ";
}

// An engine nobody could find after a crash would be joined by a second one at the next
// connect: the attempt ends with the reason, and no engine is left running.
void SingBoxRunnerTest::anEngineThatCannotBeRecordedNeverRuns()
{
    QFETCH(RecordBlocked, blocked);
    QFETCH(QString, reason);
    const QString record = EngineRecord::path();
    Harness h;
    ProcessWatch watch(h.runner, [&] {
        if (blocked == RecordBlocked::onceTheEngineRuns) {
            QFile::remove(record);
            QDir().mkpath(record);
        }
    });
    const QString note =
        blocked == RecordBlocked::byItsNote ? QString(EngineRegistry::maxNoteBytes + 1, u'x') : QString();
    if (blocked == RecordBlocked::beforeTheLaunch)
        QVERIFY(QDir().mkpath(record));
    QVERIFY(!h.connect({err(startLine)}, note));

    QTRY_COMPARE(h.events.size(), 2);
    QCOMPARE(h.events.first(), QStringLiteral("starting"));
    const QString prefix = QStringLiteral("failed recordNotWritten: ") + reason;
    QVERIFY2(h.events.last().startsWith(prefix), qPrintable(h.events.last()));
    QCOMPARE(watch.created, blocked == RecordBlocked::onceTheEngineRuns ? 1 : 0);
    h.clock.advance(1500ms);
    QTRY_VERIFY(h.runner.findChildren<QProcess *>().isEmpty());
    for (qint64 pid : h.pids())
        QVERIFY(!processAlive(pid));
    h.clock.advance(25s);
    QCOMPARE(h.events.size(), 2); // its start line, its exit and its deadline say nothing
    QDir(record).removeRecursively();
    QVERIFY(!QFileInfo::exists(record));
}

void SingBoxRunnerTest::logIsCappedAndCut()
{
    QCOMPARE(Harness().log(), QString());
    EngineLog log;
    QString expected;
    for (int i = 0; i < 600; ++i) { // 600 lines of 99 characters and a line feed
        const QString line(99, QChar(u'a' + i % 26));
        log.append(line);
        expected += line + u'\n';
    }
    QCOMPARE(log.text().size(), 60000);
    QCOMPARE(log.text(), expected);

    log.append(QStringLiteral("x"));
    QCOMPARE(log.text().size(), 50000);
    QCOMPARE(log.text(), (expected + QStringLiteral("x\n")).right(50000));
}

namespace {
enum class Planted { nothing, readableFile, symbolicLink };
}
Q_DECLARE_METATYPE(Planted)

void SingBoxRunnerTest::configFileIsPrivateAndReplaced_data()
{
    QTest::addColumn<Planted>("planted");
    QTest::newRow("new file") << Planted::nothing;
    QTest::newRow("world-readable file") << Planted::readableFile;
    QTest::newRow("symbolic link") << Planted::symbolicLink;
}

void SingBoxRunnerTest::configFileIsPrivateAndReplaced()
{
#ifdef Q_OS_WIN
    QSKIP("owner-only modes and symbolic links are checked where files have modes");
#endif
    QFETCH(Planted, planted);
    const QString path = SingBoxRunner::configPath();
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    if (planted != Planted::nothing) {
        QFile file(planted == Planted::symbolicLink ? victim : path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
        file.setPermissions(file.permissions() | QFileDevice::ReadOther | QFileDevice::WriteOther);
    }
    if (planted == Planted::symbolicLink)
        QVERIFY(QFile::link(victim, path));

    Harness h;
    const QString config = *SingBoxConfig::fromUri(scriptedLink);
    h.connect({exitWith(0)});
    QTRY_COMPARE(h.events.size(), 2);

    const QFileInfo written(path);
    QVERIFY(!written.isSymLink());
    const auto ownerUserBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    QCOMPARE(written.permissions() & ~ownerUserBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), config);
    if (planted == Planted::symbolicLink) {
        QFile target(victim);
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("keep"));
    }
    // Nothing else is left beside it.
    QCOMPARE(QFileInfo(path).dir().entryList({QStringLiteral("lumiva_sb.json*")}, QDir::Files | QDir::System),
             QStringList{QStringLiteral("lumiva_sb.json")});
}

void SingBoxRunnerTest::endpointLinesAreResolved_data()
{
    QTest::addColumn<QString>("conf");
    QTest::addColumn<QString>("expected"); // %1 stands for localhost's first address, as written
    const QString resolved = QStringLiteral("Endpoint = %1:51820");
    QTest::newRow("host name") << "[Peer]\nEndpoint = localhost:51820\n"
                               << "[Peer]\n" + resolved + "\n";
    QTest::newRow("any spacing and case") << "  ENDPOINT=localhost:51820  " << resolved;
    QTest::newRow("IPv4 literal") << "Endpoint = 203.0.113.7:51820"
                                  << "Endpoint = 203.0.113.7:51820";
    QTest::newRow("bracketed IPv6 literal") << "endpoint=[2001:db8::1]:51820"
                                            << "endpoint=[2001:db8::1]:51820";
    QTest::newRow("name that does not resolve") << "Endpoint = nowhere.invalid:51820"
                                                << "Endpoint = nowhere.invalid:51820";
    QTest::newRow("bare IPv6 address gets brackets") << "Endpoint = ::1:51820"
                                                     << "Endpoint = [::1]:51820";
    QTest::newRow("no port") << "Endpoint = localhost"
                             << "Endpoint = localhost";
    QTest::newRow("colon first") << "Endpoint = :51820"
                                 << "Endpoint = :51820";
    QTest::newRow("no value") << "Endpoint localhost:51820"
                              << "Endpoint localhost:51820";
    QTest::newRow("Windows line ends, every section, AWG keys kept")
        << "[Interface]\r\nPrivateKey = aGVsbG8=\r\nJc = 4\r\nH1 = 1\r\nEndpoint = localhost:1\r\n"
           "[Peer]\r\nPublicKey = d29ybGQ=\r\nEndpoint = 198.51.100.2:2\r\nEndpoint = localhost:51820\r\n"
        << "[Interface]\r\nPrivateKey = aGVsbG8=\r\nJc = 4\r\nH1 = 1\r\nEndpoint = %1:1\n"
           "[Peer]\r\nPublicKey = d29ybGQ=\r\nEndpoint = 198.51.100.2:2\r\n" +
               resolved + "\n";
}

void SingBoxRunnerTest::endpointLinesAreResolved()
{
    QFETCH(QString, conf);
    QFETCH(QString, expected);
    const QList<QHostAddress> localhost = QHostInfo::fromName(QStringLiteral("localhost")).addresses();
    QVERIFY(!localhost.isEmpty());
    const QHostAddress first = localhost.first();
    const QString written = first.protocol() == QAbstractSocket::IPv6Protocol
                                ? QStringLiteral("[%1]").arg(first.toString())
                                : first.toString();
    QObject context;
    QCOMPARE(QCoro::waitFor(resolveWireGuardEndpoints(conf, systemResolver(&context))),
             expected.replace(QLatin1String("%1"), written));
}

void SingBoxRunnerTest::stopDuringEndpointLookupStartsNothing()
{
    Harness h;
    QCoro::Task<EngineOutcome> connecting =
        h.runner.start({EngineType::speedAwg,
                        awgLinkOf(QStringLiteral("[Interface]\nPrivateKey = aGVsbG8=\nAddress = 10.8.0.2/32\n"
                                                 "[Peer]\nPublicKey = d29ybGQ=\nEndpoint = localhost:51820\n")),
                        {}});
    h.disconnect();
    QVERIFY(!QCoro::waitFor(std::move(connecting)));
    h.clock.advance(25s);
    QCOMPARE(h.events, QStringList{"starting"});
    QVERIFY(h.runner.findChildren<QProcess *>().isEmpty());
    QVERIFY(!QFileInfo::exists(SingBoxRunner::configPath()));
}

void SingBoxRunnerTest::wireGuardFamilyConnectLaunchesTheResolvedConfiguration_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("awg") << QStringLiteral("awg://");
    QTest::newRow("wireguard") << QStringLiteral("wireguard://");
}

// Every WireGuard-family link's endpoint name is looked up before sing-box, which takes
// addresses only, is started.
void SingBoxRunnerTest::wireGuardFamilyConnectLaunchesTheResolvedConfiguration()
{
    QFETCH(QString, scheme);
    const QString conf = QStringLiteral("[Interface]\nPrivateKey = aGVsbG8=\nAddress = 10.8.0.2/32\n"
                                        "[Peer]\nPublicKey = d29ybGQ=\nEndpoint = localhost:51820\n");
    const QString address = QHostInfo::fromName(QStringLiteral("localhost")).addresses().value(0).toString();
    Harness h;
    const QString link = scheme + QString::fromLatin1(conf.toUtf8().toBase64());
    QVERIFY(!QCoro::waitFor(h.runner.start({EngineType::speedAwg, link, {}})));
    // The stand-in answers a configuration without a script like sing-box does.
    QTRY_COMPARE(h.events, (QStringList{"starting", "running"}));
    QFile written(SingBoxRunner::configPath());
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray config = written.readAll();
    const QJsonObject peer = QJsonDocument::fromJson(config)["endpoints"][0]["peers"][0].toObject();
    QVERIFY2(peer["address"].toString() == address && !config.contains("localhost"), config.constData());
    const qint64 pid = h.awaitPid(1);
    h.disconnect();
    QTRY_VERIFY(!processAlive(pid));
}

QTEST_GUILESS_MAIN(SingBoxRunnerTest)
#include "sing_box_runner_test.moc"
