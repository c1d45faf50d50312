#include "engine/sing_box_runner.h"

#include "engine/link_document.h"
#include "engine/singbox_config.h"
#include "engine/singbox_log_line.h"
#include "engine/wireguard_endpoint_resolver.h"
#include "platform/engine_process.h"
#include "platform/engine_rights.h"
#include "platform/executable_paths.h"
#include "platform/private_directory.h"
#include "platform/private_file.h"
#include "support/clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>
#include <chrono>
#include <coroutine>
#include <optional>

using namespace std::chrono_literals;

namespace {

constexpr auto startDeadline = 25s;
// How long a stopped sing-box gets to remove its routes and rules before it is killed:
// well inside the 3 s a connect waits for the previous tunnel to stop.
constexpr auto stopGrace = 1500ms;
// sing-box writes lines; output without a line feed is cut into lines of this size,
// so a runaway process cannot grow the client's memory.
constexpr qsizetype maxLineBytes = 64 * 1024;
// The failure line an early exit quotes is cut to this many characters.
constexpr qsizetype maxFailureText = 500;

// Resumes the coroutine from the event loop: the configuration write completes
// as an event of its own, so a stop that arrives meanwhile is honoured first.
struct NextEvent {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// The awaiters below hold non-trivial members: await them as named locals, since
// g++ 12 destroys a braced temporary awaiter twice.

// Waits until a started QProcess is running or has failed to start; true when running.
// Never resumes when the process is deleted first.
struct ProcessStart {
    QProcess *process;
    QMetaObject::Connection onStarted;
    QMetaObject::Connection onError;

    bool await_ready() const { return process->state() != QProcess::Starting; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        onStarted =
            QObject::connect(process, &QProcess::started, process, [this, handle] { finish(handle); });
        onError = QObject::connect(process, &QProcess::errorOccurred, process,
                                   [this, handle](QProcess::ProcessError error) {
                                       if (error == QProcess::FailedToStart)
                                           finish(handle);
                                   });
    }
    bool await_resume() const { return process->state() == QProcess::Running; }

    void finish(std::coroutine_handle<> handle)
    {
        QObject::disconnect(onStarted);
        QObject::disconnect(onError);
        handle.resume();
    }
};

} // namespace

SingBoxRunner::Options SingBoxRunner::Options::forClient()
{
    Options options;
    options.checksTunnelRight = qEnvironmentVariable("LUMIVA_ENGINE_RIGHTS") != QLatin1String("unchecked");
    return options;
}

SingBoxRunner::Options SingBoxRunner::Options::forService(QString engineDirectory, QString configDirectory)
{
    Options options;
    options.engineDirectory = std::move(engineDirectory);
    options.configDirectory = std::move(configDirectory);
    options.keepsRecord = false;
    options.tiesEngineToThisProcess = true;
    options.checksTunnelRight = false;
    return options;
}

namespace {

SingBoxRunner::Options withEngineDirectory(SingBoxRunner::Options options)
{
    if (options.engineDirectory.isEmpty())
        options.engineDirectory = executable_paths::clientDirectory();
    return options;
}

} // namespace

SingBoxRunner::SingBoxRunner(Clock &clock, Options options, QObject *parent)
    : EngineRunner(parent),
      _clock(clock),
      _options(withEngineDirectory(std::move(options))),
      _resolve(_options.resolve ? _options.resolve : systemResolver(this)),
      _registry(_singboxExe(), _options.keepsRecord)
{
    QObject::connect(&_registry, &EngineRegistry::adoptedEnded, this, &SingBoxRunner::_handleAdoptedEnd);
}

SingBoxRunner::~SingBoxRunner()
{
    // A QProcess kills and reaps its child when it is deleted. Do that here,
    // with every callback cut first: nothing may run on a runner going away.
    // An engine let go by leaveRunning is no child any more and runs on.
    for (QProcess *process : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        process->disconnect();
        process->kill();
        process->waitForFinished();
    }
}

QString SingBoxRunner::configPath()
{
    return PrivateDirectory::forCurrentUser().filePath(QStringLiteral("lumiva_sb.json"));
}

std::variant<QString, QString> SingBoxRunner::_writeConfig(const QString &config) const
{
    QString path;
    if (_options.configDirectory.isEmpty()) {
        const PrivateDirectory directory = PrivateDirectory::forCurrentUser();
        if (!directory.ok())
            return std::variant<QString, QString>(std::in_place_index<1>, directory.error);
        path = directory.filePath(QStringLiteral("lumiva_sb.json"));
    } else {
        path = executable_paths::nativeJoin(_options.configDirectory, QStringLiteral("lumiva_sb.json"));
    }
    if (std::optional<QString> error = private_file::writeAtomically(path, config.toUtf8()))
        return std::variant<QString, QString>(std::in_place_index<1>, *error);
    return std::variant<QString, QString>(std::in_place_index<0>, path);
}

QString SingBoxRunner::_singboxExe() const
{
    return executable_paths::nativeJoin(_options.engineDirectory, executable_paths::singBoxFileName());
}

QCoro::Task<EngineOutcome> SingBoxRunner::start(EngineRequest request)
{
    const Generation::Token attempt = _stopAll();
    const TaskScope::Liveness alive = _scope.alive();
    _registry.setLaunchNote(request.note);
    _setState({EngineState::Phase::starting, std::nullopt});
    const std::optional<LinkDocument> read = LinkDocument::read(request.link);
    if (!read) {
        _fail({EngineFailure::Kind::linkUnusable, QStringLiteral("the link gives sing-box nothing to run")});
        co_return std::nullopt;
    }
    const std::optional<QString> document = co_await _documentOf(*read, attempt);
    if (!alive || !document)
        co_return std::nullopt;
    if (_options.admit) {
        const EngineOutcome refused = co_await _options.admit(engine_servers::of(*document));
        if (!alive || !attempt.current())
            co_return std::nullopt;
        if (refused) {
            _fail(*refused);
            co_return std::nullopt;
        }
    }
    co_await _launchSingBox(*document, attempt);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SingBoxRunner::_documentOf(LinkDocument read, Generation::Token attempt)
{
    const TaskScope::Liveness alive = _scope.alive();
    if (read.kind == LinkDocument::Kind::wireGuardConfiguration) {
        const QString resolved = co_await resolveWireGuardEndpoints(read.text, _resolve);
        if (!alive || !attempt.current())
            co_return std::nullopt;
        std::optional<QString> converted = SingBoxConfig::fromWgConf(resolved);
        if (!converted)
            _fail({EngineFailure::Kind::linkUnusable, QStringLiteral("the AWG configuration converts to no document")});
        co_return converted;
    }
    // A server named by its host name is given its address here, as a WireGuard endpoint is;
    // one that does not resolve is left to sing-box.
    const std::optional<QString> name = engine_servers::namedServer(read.text);
    if (!name)
        co_return read.text;
    const QList<QHostAddress> addresses = co_await _resolve(*name);
    if (!alive || !attempt.current())
        co_return std::nullopt;
    if (addresses.isEmpty())
        co_return read.text;
    co_return engine_servers::withServer(read.text, addresses.constFirst()).value_or(read.text);
}

QCoro::Task<> SingBoxRunner::stop()
{
    _stopAll();
    co_await _engineStopped();
}

QCoro::Task<std::variant<QString, EngineFailure>> SingBoxRunner::log()
{
    // A copy spelled out: QCoro's return_value would move from a member named here.
    co_return QString(_log.text());
}

void SingBoxRunner::_setState(EngineState state)
{
    if (state == _state)
        return;
    _state = std::move(state);
    emit stateChanged(_state);
}

void SingBoxRunner::_fail(EngineFailure failure)
{
    _state = {};
    emit failed(failure);
}

Generation::Token SingBoxRunner::_stopAll()
{
    const Generation::Token attempt = _launches.next();
    _state = {};
    // Their exits belong to a superseded launch now.
    if (QProcess *process = std::exchange(_process, nullptr))
        _stop(process);
    if (EngineHandle *adopted = _registry.releaseAdopted())
        _stop(adopted);
    return attempt;
}

void SingBoxRunner::_stop(QObject *engine)
{
    _stopping.append(engine);
    auto *process = qobject_cast<QProcess *>(engine);
    auto *adopted = qobject_cast<EngineHandle *>(engine);
    if (process)
        engine_process::askToStop(*process);
    else
        adopted->askToStop();
    // Dropped with the engine when it goes within its grace.
    _clock.singleShot(stopGrace, engine, [process, adopted] {
        if (process)
            process->kill();
        else
            adopted->kill();
    });
    // An engine that outlives even the kill is waited for no longer than this.
    _clock.singleShot(stopGrace + 1s, this,
                      [this, stopped = QPointer<QObject>(engine)] { _forgetStopped(stopped); });
}

void SingBoxRunner::_forgetStopped(QObject *engine)
{
    _stopping.removeAll(engine);
    _stopping.removeAll(nullptr);
    if (_stopping.isEmpty())
        _stoppedWaiters.resumeAll(true);
}

void SingBoxRunner::_handleAdoptedEnd(QObject *engine, bool wasHeld)
{
    _forgetStopped(engine);
    if (!wasHeld)
        return;
    // Not our child: its exit code and its last lines are not known.
    _log.append(QStringLiteral("[client] sing-box exited while the tunnel was up"));
    _fail({EngineFailure::Kind::exited, QString(), std::nullopt});
}

QCoro::Task<std::optional<QString>> SingBoxRunner::adopt()
{
    if (_process)
        co_return std::nullopt;
    const std::optional<EngineRecord> record = _registry.adopt();
    if (!record)
        co_return std::nullopt;
    if (!record->started) {
        // Left while it was still starting: nobody saw its tunnel come up, and nobody
        // watches its start any more.
        _log.append(QStringLiteral("[client] sing-box was left starting before the client restarted; "
                                   "it is stopped"));
        _stop(_registry.releaseAdopted());
        co_return std::nullopt;
    }
    _state = {EngineState::Phase::running, record->tunnel};
    _log.append(QStringLiteral("[client] sing-box was started before the client restarted; "
                               "its output until then is not available"));
    co_return record->note;
}

void SingBoxRunner::leaveRunning()
{
    // Cut loose and never deleted: deleting a QProcess kills its child.
    if (QProcess *process = std::exchange(_process, nullptr)) {
        process->disconnect();
        QObject::disconnect(process, nullptr, this, nullptr);
        process->setParent(nullptr);
    }
    _state = {};
    _registry.leaveRunning();
}

QCoro::Task<> SingBoxRunner::_engineStopped()
{
    const TaskScope::Liveness alive = _scope.alive();
    while (alive && !_stopping.isEmpty()) {
        _stopping.removeAll(nullptr);
        if (_stopping.isEmpty())
            break;
        co_await _stoppedWaiters.wait();
    }
}

QCoro::Task<> SingBoxRunner::_launchSingBox(QString config, Generation::Token attempt)
{
    const TaskScope::Liveness alive = _scope.alive();
    // A previous engine goes first: two at once would fight over the routes.
    co_await _engineStopped();
    if (!alive || !attempt.current())
        co_return;
    // Without the right, sing-box may hang for as long as the start deadline before it
    // gives up: the user hears why at once instead.
    if (_options.checksTunnelRight && !engine_rights::engineMayMakeTunnel(_singboxExe())) {
        _log.append(QStringLiteral("[client] sing-box is not started: it could not make its TUN device "
                                   "(this process is not root, and neither sing-box nor this process "
                                   "passes CAP_NET_ADMIN on to it)"));
        _fail({EngineFailure::Kind::noTunnelRight, QString()});
        co_return;
    }
    // A file that cannot be written ends the attempt like any launch failure, after its
    // start, so the two land in the order they happened.
    const std::variant<QString, QString> written = _writeConfig(config);
    if (const QString *error = std::get_if<1>(&written)) {
        _fail({EngineFailure::Kind::configNotWritten, *error});
        co_return;
    }
    const QString path = std::get<0>(written);
    co_await NextEvent{};
    if (!alive || !attempt.current())
        co_return;
    if (const std::optional<QString> error = _registry.recordLaunch(path)) {
        _fail({EngineFailure::Kind::recordNotWritten, *error});
        co_return;
    }

    auto launch = std::make_shared<Launch>();
    launch->attempt = attempt;
    auto *process = new QProcess(this);
    if (_options.tiesEngineToThisProcess)
        engine_process::tieToThisProcess(*process);
    else
        engine_process::prepare(*process);
    process->setProgram(_singboxExe());
    process->setArguments({QStringLiteral("run"), QStringLiteral("-c"), path});
    // Wired before the start so that no output or exit is missed.
    QObject::connect(process, &QProcess::readyReadStandardOutput, this, [this, process, launch] {
        _readLines(process, *launch, QProcess::StandardOutput, false);
    });
    QObject::connect(process, &QProcess::readyReadStandardError, this, [this, process, launch] {
        _readLines(process, *launch, QProcess::StandardError, false);
    });
    QObject::connect(process, &QProcess::finished, this, [this, process, launch](int exitCode) {
        _readLines(process, *launch, QProcess::StandardOutput, true);
        _readLines(process, *launch, QProcess::StandardError, true);
        _handleExit(process, *launch, exitCode);
        if (launch->pid != 0)
            _registry.dropRecordOf(launch->pid);
        _forgetStopped(process);
    });
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);

    process->start();
    ProcessStart start{process};
    const bool running = co_await start;
    if (!alive)
        co_return;
    if (!running) {
        const QString description = process->errorString();
        process->deleteLater();
        if (attempt.current()) {
            _registry.dropRecordOf(0);
            _fail({EngineFailure::Kind::launchFailed, description});
        }
        co_return;
    }
    launch->pid = process->processId();
    if (!attempt.current()) {
        // A stop came while the process was starting; it must not outlive that stop.
        _stop(process);
        co_return;
    }
    _process = process;
    if (const std::optional<QString> error =
            _registry.recordRunning(launch->pid, process->arguments(), path)) {
        _stopAll();
        _fail({EngineFailure::Kind::recordNotWritten, *error});
        co_return;
    }
    // Its output may be read before its start is: the start line may have come already.
    if (launch->started)
        _recordStart(*launch);
    // Never cancelled: a later launch or a start line makes it do nothing.
    _clock.singleShot(startDeadline, this, [this, launch] { _handleStartDeadline(launch); });
}

void SingBoxRunner::_readLines(QProcess *process, Launch &launch, QProcess::ProcessChannel channel,
                               bool atEnd)
{
    const bool fromStandardError = channel == QProcess::StandardError;
    QByteArray &pending = fromStandardError ? launch.pendingErr : launch.pendingOut;
    pending += fromStandardError ? process->readAllStandardError() : process->readAllStandardOutput();
    // Lines longer than the cap, ended or not, go out in pieces of the cap.
    qsizetype from = 0;
    qsizetype end = pending.indexOf('\n');
    for (;;) {
        const qsizetype lineEnd = end < 0 ? pending.size() : end;
        if (lineEnd - from > maxLineBytes) {
            _handleLine(launch, pending.sliced(from, maxLineBytes), fromStandardError);
            from += maxLineBytes;
            continue;
        }
        if (end < 0)
            break;
        _handleLine(launch, pending.sliced(from, end - from), fromStandardError);
        from = end + 1;
        end = pending.indexOf('\n', from);
    }
    pending.remove(0, from);
    if (atEnd && !pending.isEmpty()) {
        _handleLine(launch, pending, fromStandardError);
        pending.clear();
    }
}

void SingBoxRunner::_handleLine(Launch &launch, const QByteArray &bytes, bool fromStandardError)
{
    const QString line = singbox_log::plainLine(bytes);
    _log.append(fromStandardError ? QStringLiteral("[ERR] ") + line : line);
    if (!launch.attempt.current())
        return;
    // Kept for the exit it may explain, also after the start: the last fatal line, else the
    // last error.
    if (const std::optional<singbox_log::LevelledLine> levelled = singbox_log::levelledLine(line);
        levelled && levelled->isFailure()) {
        const bool fatal = levelled->isFatal();
        if (fatal || !launch.failureWasFatal) {
            launch.failureText = levelled->message.left(maxFailureText);
            launch.failureWasFatal = fatal;
        }
    }
    // sing-box writes its whole log, the start line included, to standard error;
    // both streams are tested alike.
    if (!launch.started && singbox_log::looksLikeStarted(line)) {
        launch.started = true;
        std::optional<TunnelInterface> tunnel;
        if (const std::optional<QString> name = singbox_log::tunInterfaceName(line))
            tunnel = TunnelInterface{*name, QDateTime::currentDateTimeUtc()};
        _setState({EngineState::Phase::running, tunnel});
        _recordStart(launch);
    }
}

void SingBoxRunner::_recordStart(const Launch &launch)
{
    if (const std::optional<QString> error = _registry.recordStarted(launch.pid, _state.tunnel))
        _log.append(QStringLiteral("[client] the engine's start is not recorded: ") + *error);
}

void SingBoxRunner::_handleExit(QProcess *process, Launch &launch, int exitCode)
{
    if (!launch.attempt.current())
        return;
    if (_process == process)
        _process = nullptr;
    launch.ended = true;
    // Nobody asked it to stop (that would have superseded the launch): an up tunnel that
    // ends is as much a failure as one that never came up.
    if (launch.started)
        _log.append(
            QStringLiteral("[client] sing-box exited while the tunnel was up (code %1)").arg(exitCode));
    // The log keeps sing-box's own words.
    if (singbox_log::saysTunnelRefused(launch.failureText)) {
        _fail({EngineFailure::Kind::noTunnelRight, launch.failureText});
        return;
    }
    _fail({EngineFailure::Kind::exited, launch.failureText, exitCode});
}

void SingBoxRunner::_handleStartDeadline(const std::shared_ptr<Launch> &launch)
{
    // A launch that already ended has reported its close; it sends no second one.
    if (!launch->attempt.current() || launch->started || launch->ended)
        return;
    const QString log = _log.text();
    _stopAll();
    _fail({EngineFailure::Kind::startTimedOut, log});
}
