#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// lumiva-vpn-service as a real process on a socket in a temporary directory, with the
// stand-in engine beside the tests as its sing-box and the members of group "users" as its
// service group. Killed at the end.
class ServiceProcess {
public:
    struct Options {
        // What every engine it starts does (the stand-in's script): up, and then deaf to its
        // standard input, so only the service's end or a stop ends it.
        QByteArray engineScript =
            R"([{"err": "INFO inbound/tun[tun-in]: started at tun0"}, {"sleepMs": 600000}])";
        QString systemBus;     // its D-Bus system bus; empty: the machine's
        quint64 fileLimit = 0; // above 0: that many descriptors at most
        QString socket;        // where it listens; empty: in a directory of its own
        // Its guard, which would change the packet filter of the namespace it runs in: off
        // but where a test gives it a network namespace of its own.
        bool guard = false;
    };

    ServiceProcess() : ServiceProcess(Options{}) {}
    explicit ServiceProcess(const Options &options);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;

    // Listening, within 10 s.
    bool ready();
    QString socket() const { return _socket; }
    QString configFile() const { return _dir.filePath(QStringLiteral("config/lumiva_sb.json")); }
    // What it has logged so far.
    QString log();
    // It logs `text` within 10 s.
    bool logs(const QString &text);
    QProcess &process() { return _process; }

private:
    QTemporaryDir _dir;
    const QString _socket;
    QProcess _process;
    QString _log;
};
