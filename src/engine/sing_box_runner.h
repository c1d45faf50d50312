#pragma once

#include "engine/engine_log.h"
#include "engine/engine_registry.h"
#include "engine/engine_runner.h"
#include "engine/engine_servers.h"
#include "engine/host_resolver.h"
#include "support/generation.h"
#include "support/task_scope.h"
#include "support/wait_list.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <functional>
#include <memory>
#include <variant>

class Clock;
struct LinkDocument;

// Runs sing-box as a child of this process and turns its life into the engine's states
// and failures: for the client when no engine service answers, and inside the service
// itself. The same class serves Windows and Linux; only the executable's name and the path
// separators differ (platform/). The engine's record, and the engine an earlier run of the
// client left up, are EngineRegistry's; reading sing-box's lines is singbox_log's.
class SingBoxRunner : public EngineRunner {
    Q_OBJECT
public:
    // Where the client's runner and the service's differ.
    struct Options {
        QString engineDirectory; // where sing-box lies; empty: beside the client's executable
        QString configDirectory; // where its configuration goes; empty: the user's private one
        // The engine's record, so that a later run of the client can take the engine over.
        bool keepsRecord = true;
        // The engine dies with this process (the service's), so no engine outlives its owner.
        bool tiesEngineToThisProcess = false;
        // Before every start: will sing-box get the right to make its TUN device?
        bool checksTunnelRight = true;
        // How the servers' names are looked up; none: the system's resolver.
        HostResolver resolve;
        // Asked once the servers are known, before the engine starts (the service's guard
        // lets them through here); a failure ends the attempt and no engine runs.
        std::function<QCoro::Task<EngineOutcome>(QList<EngineServer>)> admit;

        // The client's: everything beside it, the right checked unless LUMIVA_ENGINE_RIGHTS
        // says "unchecked" (the demo engine and the tests' stand-in make no device).
        static Options forClient();
        // The service's: sing-box from `engineDirectory`, its configuration in
        // `configDirectory` (the service's alone); the service holds the rights itself.
        static Options forService(QString engineDirectory, QString configDirectory);
    };

    SingBoxRunner(Clock &clock, Options options, QObject *parent = nullptr);
    ~SingBoxRunner() override;

    QCoro::Task<EngineOutcome> start(EngineRequest request) override;
    QCoro::Task<> stop() override;
    QCoro::Task<std::variant<QString, EngineFailure>> log() override;
    QCoro::Task<std::optional<QString>> adopt() override;
    void leaveRunning() override;
    EngineState state() const override { return _state; }

    // A line of the client's own in the log, e.g. why sing-box runs in this process.
    void addLogNote(const QString &note) { _log.append(QStringLiteral("[client] ") + note); }
    // A new owner's log starts empty: nothing of an earlier owner's servers reaches it.
    void clearLog() { _log.clear(); }

    // The configuration file that every launch of the client's runner writes and sing-box
    // reads, in a directory of the user's alone (see PrivateDirectory).
    static QString configPath();

private:
    // What one launch shares between its output, time-out and exit callbacks.
    struct Launch {
        Generation::Token attempt;
        qint64 pid = 0; // once it runs
        bool started = false;
        bool ended = false;  // its exit was reported
        QString failureText; // the message of its last fatal line, else of its last error, all its life
        bool failureWasFatal = false;
        QByteArray pendingOut; // an unfinished last line of standard output
        QByteArray pendingErr; // the same for standard error
    };

    QString _singboxExe() const;
    void _setState(EngineState state);
    // Ends the attempt: the state is idle, and `failure` goes out.
    void _fail(EngineFailure failure);
    // Every running engine is asked to stop; the launch that begins now is the current one.
    Generation::Token _stopAll();
    // Asks the engine (a child process or one taken over) to stop, and kills it when it
    // has not gone within the grace.
    void _stop(QObject *engine);
    void _forgetStopped(QObject *engine);
    void _handleAdoptedEnd(QObject *engine, bool wasHeld);
    // Completes once every process this runner stopped has exited.
    QCoro::Task<> _engineStopped();
    // The configuration written to its place: the path, or (index 1) why not.
    std::variant<QString, QString> _writeConfig(const QString &config) const;
    QCoro::Task<> _launchSingBox(QString config, Generation::Token attempt);
    void _readLines(QProcess *process, Launch &launch, QProcess::ProcessChannel channel, bool atEnd);
    void _handleLine(Launch &launch, const QByteArray &bytes, bool fromStandardError);
    // Its start, once it has a pid (output can be read before the start is reported).
    void _recordStart(const Launch &launch);
    void _handleExit(QProcess *process, Launch &launch, int exitCode);
    void _handleStartDeadline(const std::shared_ptr<Launch> &launch);
    // The document for `read`, its servers given as addresses; none when the attempt ended.
    QCoro::Task<std::optional<QString>> _documentOf(LinkDocument read, Generation::Token attempt);

    Clock &_clock;
    const Options _options;
    const HostResolver _resolve;
    EngineLog _log;
    Generation _launches;
    QPointer<QProcess> _process;
    EngineState _state;
    QList<QPointer<QObject>> _stopping; // asked to stop, not yet exited
    WaitList _stoppedWaiters;
    EngineRegistry _registry;
    TaskScope _scope;
};
