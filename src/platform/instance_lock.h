#pragma once

#include <QString>

// Held by the one client of a user's session for as long as it runs, so a second start
// knows it is second even before the first listens on its socket (two quick starts:
// a double click, a link while the client starts). Linux: an advisory lock on a file in
// the user's private directory. Windows: a named mutex in the session's namespace
// ("Local\…"), which Windows removes with the last handle: a client that crashed holds
// nothing. Neither is inherited by sing-box, which must not keep the session.
class InstanceLock {
public:
    enum class Result {
        acquired,      // this process holds it now
        heldByAnother, // a running client holds it
        unavailable,   // it cannot be had at all (no name, no directory): no one can tell
    };

    explicit InstanceLock(QString name);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    Result tryAcquire();

private:
    void _release();

    QString _name;
    qintptr _handle = -1; // the file descriptor, or the mutex's HANDLE
};
