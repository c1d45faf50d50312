#include "service_under_unit.h"

#include <QFile>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using UnitLines = QList<std::pair<QString, QString>>;

// The [Service] settings of the unit file, in order.
UnitLines unitServiceLines()
{
    QFile unit(QStringLiteral(LUMIVA_SOURCE_DIR "/assets/linux/lumiva-vpn.service"));
    if (!unit.open(QIODevice::ReadOnly))
        qFatal("no assets/linux/lumiva-vpn.service");
    UnitLines lines;
    bool inService = false;
    for (const QByteArray &raw : unit.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'['))
            inService = line == QLatin1String("[Service]");
        const qsizetype equals = line.indexOf(u'=');
        if (inService && !line.startsWith(u'#') && equals > 0)
            lines.append({line.left(equals), line.mid(equals + 1)});
    }
    return lines;
}

QString valueOf(const UnitLines &lines, const QString &key)
{
    for (const auto &[name, value] : lines)
        if (name == key)
            return value;
    return {};
}

// "CAP_NET_ADMIN CAP_NET_RAW" as setpriv takes it: "-all,+net_admin,+net_raw".
QString setprivCapabilities(const QString &unitValue)
{
    QString caps = QStringLiteral("-all");
    for (const QString &cap : unitValue.split(u' ', Qt::SkipEmptyParts))
        caps += QStringLiteral(",+") + cap.toLower().remove(QStringLiteral("cap_"));
    return caps;
}

bool systemdIsPid1()
{
    QFile comm(QStringLiteral("/proc/1/comm"));
    return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "systemd";
}

QString systemctl(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("systemctl"), arguments);
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

} // namespace

ServiceUnderUnit::ServiceUnderUnit(const TestNetwork &network, const QString &singBox,
                                   const QString &certificate, const QString &stateDirectory)
    : _dir(QStringLiteral("/run/lumiva-test-XXXXXX")),
      _givenStateDirectory(stateDirectory)
{
    // Outside /tmp and the home folders, which the unit hides from the service.
    ::chmod(QFile::encodeName(_dir.path()).constData(), 0755);
    QDir(_dir.path()).mkpath(QStringLiteral("engine"));
    QDir(_dir.path()).mkpath(QStringLiteral("socket"));
    QFile::copy(singBox, _dir.filePath(QStringLiteral("engine/sing-box")));
    QFile::copy(certificate, _dir.filePath(QStringLiteral("far.pem")));
    // The service's own, as systemd's StateDirectory= makes it.
    QDir().mkpath(_stateDirectory());
    ::chmod(QFile::encodeName(_stateDirectory()).constData(), 0700);
    // The client's account is in the group users: let it steer the engine as the group
    // lumiva-vpn would on a machine.
    const QStringList service{QStringLiteral(LUMIVA_SERVICE_EXECUTABLE),
                              QStringLiteral("--listen"),
                              socket(),
                              QStringLiteral("--engine-dir"),
                              _dir.filePath(QStringLiteral("engine")),
                              QStringLiteral("--group"),
                              QStringLiteral("users"),
                              QStringLiteral("--state-dir"),
                              _stateDirectory()};
    const UnitLines unit = unitServiceLines();
    _process.setProcessChannelMode(QProcess::MergedChannels);

    if (systemdIsPid1()) {
        _unit = QStringLiteral("lumiva-test-%1-%2").arg(::getpid()).arg(_dir.path().right(6));
        QStringList arguments{QStringLiteral("--unit=") + _unit,
                              QStringLiteral("--quiet"),
                              QStringLiteral("--collect"),
                              QStringLiteral("-p"),
                              QStringLiteral("Type=exec"),
                              QStringLiteral("-p"),
                              QStringLiteral("NetworkNamespacePath=/run/netns/") +
                                  network.name(TestNetwork::Space::client)};
        for (const auto &[key, value] : unit) {
            // Its own paths, runtime directory and no restart: the test ends it.
            if (key == QLatin1String("ExecStart") || key == QLatin1String("Restart") ||
                key == QLatin1String("RuntimeDirectory") || key == QLatin1String("StateDirectory"))
                continue;
            arguments << QStringLiteral("-p") << key + u'=' + value;
        }
        // The configuration goes to $RUNTIME_DIRECTORY, the guard's intent to $STATE_DIRECTORY,
        // as the service's own.
        arguments << QStringLiteral("-p") << QStringLiteral("RuntimeDirectory=") + _unit
                  << QStringLiteral("-p") << QStringLiteral("ReadWritePaths=") + _stateDirectory()
                  << QStringLiteral("-p")
                  << QStringLiteral("ReadWritePaths=") + _dir.filePath(QStringLiteral("socket"))
                  << QStringLiteral("-p")
                  << QStringLiteral("Environment=SSL_CERT_FILE=") + _dir.filePath(QStringLiteral("far.pem"));
        _process.start(QStringLiteral("systemd-run"), arguments + service);
        _process.waitForFinished(10000);
        return;
    }

    // sing-box, its child, trusts the far end's certificate.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SSL_CERT_FILE"), _dir.filePath(QStringLiteral("far.pem")));
    _process.setProcessEnvironment(environment);
    const mode_t mask = mode_t(valueOf(unit, QStringLiteral("UMask")).toUInt(nullptr, 8));
    _process.setChildProcessModifier([mask] { ::umask(mask); });
    const QString ambient = setprivCapabilities(valueOf(unit, QStringLiteral("AmbientCapabilities")));
    QStringList setpriv{QStringLiteral("--bounding-set=") +
                            setprivCapabilities(valueOf(unit, QStringLiteral("CapabilityBoundingSet"))),
                        QStringLiteral("--inh-caps=") + ambient, QStringLiteral("--ambient-caps=") + ambient};
    if (valueOf(unit, QStringLiteral("NoNewPrivileges")) == QLatin1String("yes"))
        setpriv << QStringLiteral("--no-new-privs");
    network.start(_process, TestNetwork::Space::client, QStringLiteral("setpriv"),
                  setpriv + service +
                      QStringList{QStringLiteral("--config-dir"), _dir.filePath(QStringLiteral("config"))});
}

ServiceUnderUnit::~ServiceUnderUnit()
{
    if (_underSystemd()) {
        systemctl({QStringLiteral("stop"), _unit});
        return;
    }
    _process.kill();
    _process.waitForFinished();
}

QString ServiceUnderUnit::_stateDirectory() const
{
    return _givenStateDirectory.isEmpty() ? _dir.filePath(QStringLiteral("state")) : _givenStateDirectory;
}

QString ServiceUnderUnit::socket() const { return _dir.filePath(QStringLiteral("socket/engine.sock")); }

QString ServiceUnderUnit::how() const
{
    return _underSystemd() ? QStringLiteral("as the transient unit ") + _unit
                           : QStringLiteral("through setpriv with the unit's capabilities, umask and "
                                            "no-new-privileges (systemd is not PID 1 here)");
}

bool ServiceUnderUnit::ready()
{
    return QTest::qWaitFor([this] { return QFile::exists(socket()); }, 10000);
}

qint64 ServiceUnderUnit::_pid() const
{
    return _underSystemd() ? systemctl({QStringLiteral("show"), QStringLiteral("-p"),
                                        QStringLiteral("MainPID"), QStringLiteral("--value"), _unit})
                                 .toLongLong()
                           : _process.processId();
}

void ServiceUnderUnit::killHard()
{
    ::kill(pid_t(_pid()), SIGKILL);
    if (!_underSystemd())
        _process.waitForFinished();
}

QString ServiceUnderUnit::log()
{
    if (!_underSystemd()) {
        _log += QString::fromUtf8(_process.readAll());
        return _log;
    }
    QProcess journal;
    journal.start(QStringLiteral("journalctl"), {QStringLiteral("-u"), _unit, QStringLiteral("--no-pager")});
    journal.waitForFinished(10000);
    return QString::fromUtf8(journal.readAllStandardOutput());
}
