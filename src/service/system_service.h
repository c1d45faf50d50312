#pragma once

#include <QObject>
#include <memory>

// How the service meets the system that runs it. Windows: the service control manager
// (stop, shutdown, a session's logoff; the states it is told). Linux: systemd or a
// terminal, which stop it with SIGTERM or SIGINT, and logind, which tells of logouts. Its
// signals arrive on the thread of the event loop.
class SystemService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SystemService() override = default;

    // Before anything else runs: on Windows, when the service control manager started
    // this process, this connects to it; started any other way (tests, a console) the
    // service runs on its own.
    static std::unique_ptr<SystemService> create();

    // Started by the Windows service control manager: nothing reads the process's standard
    // error then, so the service keeps its own log file.
    virtual bool underServiceManager() const = 0;

    // The service listens and takes requests.
    virtual void reportRunning() = 0;
    // The service stops: after its engine has stopped, with the process's exit code.
    virtual void reportStopped(int exitCode) = 0;

signals:
    // The system asks the service to end (service stop, shutdown, SIGTERM, SIGINT).
    void stopRequested();
    // A Windows logon session ended; the engine of an owner in it stops.
    void sessionEnded(qint64 session);
    // On Linux the last logind session of `account` (a uid) ended; its engine stops.
    void accountEnded(const QString &account);
};
