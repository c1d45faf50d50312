#pragma once

#include "platform/engine_handle.h"
#include "services/vpn_platform.h"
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
// the executable's name and the path separators differ (platform/).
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

    QCoro::Task<RunnerResult> connectVless(QString config) override;
    QCoro::Task<RunnerResult> connectAwg(QString conf) override;
    QCoro::Task<RunnerResult> disconnect() override;
    QCoro::Task<std::variant<QString, RunnerFailure>> getLog() override;
    void setLaunchNote(const QString &note) override { _launchNote = note; }
    std::optional<QString> adoptRunningEngine() override;
    void leaveRunning() override;

    // The configuration file that every launch writes and sing-box reads, in a
    // directory of the user's alone (see PrivateDirectory).
    static QString configPath();

private:
    friend struct VpnPlatformWindowsTestAccess;

    // What one launch shares between its output, time-out and exit callbacks.
    struct Launch {
        int generation = 0;
        qint64 pid = 0; // once it runs
        bool started = false;
        bool ended = false;  // its exit was reported
        QString failureText; // the message of its last fatal line, else of its last error
        bool failureWasFatal = false;
        QByteArray pendingOut; // an unfinished last line of standard output
        QByteArray pendingErr; // the same for standard error
    };

    QString _singboxExe() const;
    int _stopAll();
    // Asks the engine (a child process or an adopted one) to stop, and kills it when it
    // has not gone within the grace.
    void _stop(QObject *engine);
    void _forgetStopped(QObject *engine);
    // The record of a started engine, kept until it ends.
    void _recordEngine(QProcess *process, const QString &configPath);
    void _dropRecordOf(qint64 pid);
    void _handleAdoptedExit(EngineHandle *engine, int generation);
    // Completes once every process this runner stopped has exited.
    QCoro::Task<> _engineStopped();
    // The configuration written to its private place: the path, or (index 1) why not.
    static std::variant<QString, QString> _writeConfig(const QString &config);
    QCoro::Task<RunnerResult> _launchSingBox(QString config, int generation);
    void _readLines(QProcess *process, Launch &launch, QProcess::ProcessChannel channel, bool atEnd);
    void _handleLine(Launch &launch, const QByteArray &bytes, bool fromStandardError);
    void _handleExit(QProcess *process, Launch &launch, int exitCode);
    void _handleStartDeadline(const std::shared_ptr<Launch> &launch);
    void _appendLog(const QString &line);

    Clock &_clock;
    QString _log;
    int _generation = 0;
    QPointer<QProcess> _process;
    QPointer<EngineHandle> _adopted;    // an engine an earlier run of the client started
    QList<QPointer<QObject>> _stopping; // asked to stop, not yet exited
    qint64 _recordedPid = 0;            // the engine the record names, 0 for none
    QString _launchNote;
    WaitList _stoppedWaiters;
    const QString _exeDir;
};
