#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A D-Bus daemon of the test's own, stopped at the end: the system bus of the code under
// test (given as DBUS_SYSTEM_BUS_ADDRESS), on which the test's fakes of logind and
// NetworkManager serve.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Empty when the daemon did not start.
    QString address() const { return _address; }
    // The test's own connection to it, the one its fakes serve on.
    QDBusConnection connection() const;

private:
    QTemporaryDir _dir;
    QProcess _daemon;
    QString _address;
};
