#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// A sing-box process that this run of the client did not start: one an earlier run left
// up. It is held through the system's own handle (a pidfd on Linux, a process handle on
// Windows), so watching and stopping it can never reach another process that was given
// the same id after it ended.
class EngineHandle : public QObject {
    Q_OBJECT
public:
    // What tells one process from another that later reuses its id: only what the
    // process's own user can always read. A sing-box given capabilities (setcap) on Linux
    // cannot be inspected by that user (/proc/PID/exe), but its start time and its
    // command line can be read.
    struct Identity {
        qint64 pid = 0;
        // The full path of its program: as it was started on Linux, as the system gives it
        // on Windows.
        QString program;
        QStringList arguments; // what followed the program on its command line; Linux only
        QString startTime;     // as the system reports it, opaque
        bool operator==(const Identity &) const = default;
    };

    // The identity of a running process, or none when it is gone.
    static std::optional<Identity> identityOf(qint64 pid);
    // The same for a process this run of the client has just started as `program` with
    // `arguments`.
    static std::optional<Identity> identityOfStarted(qint64 pid, const QString &program,
                                                     const QStringList &arguments);

    // The process with this id when it is alive and still the one `expected` describes;
    // none otherwise (gone, or an id that another program has been given since). Where the
    // system lets this user see the file a process runs (not for a setcap'd sing-box on
    // Linux), that file must be `expected.program` too.
    static std::unique_ptr<EngineHandle> open(const Identity &expected);

    ~EngineHandle() override;

    // Asks it to stop and clean up after itself (SIGTERM; on Windows CTRL_BREAK_EVENT).
    void askToStop();
    void kill();
    bool hasExited() const { return _exited; }

signals:
    // Once, when the process has ended.
    void exited();

private:
    struct Native;
    explicit EngineHandle(std::unique_ptr<Native> native, QObject *parent = nullptr);
    void _markExited();

    std::unique_ptr<Native> _native;
    bool _exited = false;
};
