#pragma once

#include "engine/engine_log.h"
#include "engine/engine_registry.h"
#include "engine/vpn_platform.h"
#include "support/generation.h"
#include "support/task_scope.h"
#include "support/wait_list.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <memory>
#include <variant>

class Clock;

// Runs sing-box as a child process beside the client's executable and turns
// its life into state events. The same class serves Windows and Linux; only
// the executable's name and the path separators differ (platform/). The engine's
// record, and the engine an earlier run of the client left up, are EngineRegistry's;
// reading sing-box's lines is singbox_log's.
//
// The channel `stateEvents` is the signal stateEvent: listeners connect to it
// (queued), and an event sent while nobody listens is lost.
class VpnPlatformWindows : public VpnPlatform {
    Q_OBJECT
public:
    // `exeDir` is where sing-box must lie: the client's own directory unless a
    // caller names another one.
    explicit VpnPlatformWindows(Clock &clock, QString exeDir = {}, QObject *parent = nullptr);
    ~VpnPlatformWindows() override;

    // The runner of lumiva-vpn-service: sing-box from `engineDirectory`, its configuration
    // in `configDirectory` (the service's alone), and each engine tied to the service's
    // life, so no record is kept: there is never an engine to take over.
    static std::unique_ptr<VpnPlatformWindows> forService(Clock &clock, QString engineDirectory,
                                                          QString configDirectory);

    QCoro::Task<RunnerResult> connectVless(QString config) override;
    QCoro::Task<RunnerResult> connectAwg(QString conf) override;
    QCoro::Task<RunnerResult> disconnect() override;
    QCoro::Task<std::variant<QString, RunnerFailure>> getLog() override;
    void setLaunchNote(const QString &note) override { _registry.setLaunchNote(note); }
    std::optional<QString> adoptRunningEngine() override;
    void leaveRunning() override;
    std::optional<TunnelInterface> tunnelInterface() const override { return _tunnel; }

    // A line of the client's own in the log, e.g. why sing-box runs in this process.
    void addLogNote(const QString &note) { _log.append(QStringLiteral("[client] ") + note); }

    // The configuration file that every launch writes and sing-box reads, in a
    // directory of the user's alone (see PrivateDirectory).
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
    // Every running engine is asked to stop; the launch that begins now is the current one.
    Generation::Token _stopAll();
    // Asks the engine (a child process or one taken over) to stop, and kills it when it
    // has not gone within the grace.
    void _stop(QObject *engine);
    void _forgetStopped(QObject *engine);
    void _handleAdoptedEnd(QObject *engine, bool wasHeld);
    // Completes once every process this runner stopped has exited.
    QCoro::Task<> _engineStopped();
    VpnPlatformWindows(Clock &clock, QString exeDir, QString configDirectory, QObject *parent);
    // The configuration written to its private place: the path, or (index 1) why not.
    std::variant<QString, QString> _writeConfig(const QString &config) const;
    QCoro::Task<RunnerResult> _launchSingBox(QString config, Generation::Token attempt);
    void _readLines(QProcess *process, Launch &launch, QProcess::ProcessChannel channel, bool atEnd);
    void _handleLine(Launch &launch, const QByteArray &bytes, bool fromStandardError);
    // Its start, once it has a pid (output can be read before the start is reported).
    void _recordStart(const Launch &launch);
    void _handleExit(QProcess *process, Launch &launch, int exitCode);
    void _handleStartDeadline(const std::shared_ptr<Launch> &launch);

    Clock &_clock;
    const QString _exeDir;
    const QString _configDirectory; // the service's; empty: the user's private directory
    const bool _checksTunnelRight;  // before every start
    EngineLog _log;
    Generation _launches;
    QPointer<QProcess> _process;
    std::optional<TunnelInterface> _tunnel; // of the engine held, once it has started
    QList<QPointer<QObject>> _stopping;     // asked to stop, not yet exited
    WaitList _stoppedWaiters;
    EngineRegistry _registry;
    TaskScope _scope;
};
