#pragma once

#include "test_network.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// lumiva-vpn-service run the way assets/linux/lumiva-vpn.service runs it, in the network's
// client space, on a socket of its own, with the real sing-box. Where systemd is PID 1 it
// is a transient unit with every [Service] setting of the unit file but its paths
// (systemd-run); elsewhere it gets what setpriv can give of them: the unit's capability
// sets, no new privileges and its umask (the README's "Checking on a real machine" keeps
// the rest).
class ServiceUnderUnit {
public:
    // `stateDirectory`: where it keeps its guard's intent, for a service started again after
    // this one to find; empty: a directory of its own.
    ServiceUnderUnit(const TestNetwork &network, const QString &singBox, const QString &certificate,
                     const QString &stateDirectory = {});
    ~ServiceUnderUnit();

    // Listening, within 10 s.
    bool ready();
    QString socket() const;
    // How it runs, for the test's output.
    QString how() const;
    void killHard();
    // What it has logged so far.
    QString log();

private:
    qint64 _pid() const;
    QString _stateDirectory() const;
    bool _underSystemd() const { return !_unit.isEmpty(); }

    QTemporaryDir _dir; // the engine, the certificate, the socket and the configuration
    QString _unit;      // the transient unit's name under systemd
    QString _givenStateDirectory;
    QString _log;      // everything it has written, since a read takes what it gives
    QProcess _process; // the service itself, or systemd-run
};
