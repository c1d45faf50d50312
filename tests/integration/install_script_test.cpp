// scripts/install on Linux over stand-in build output, in a throw-away home, with the
// engine service's files under DESTDIR and systemctl a recorder: where each file
// goes, what systemd is told, that systemd accepts the installed units, and what
// --uninstall leaves.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

const QString sourceDir = QStringLiteral(LUMIVA_SOURCE_DIR);

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// rwxr-xr-x, as the service's files must be installed.
constexpr QFile::Permissions executableMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                              QFile::ExeOther;

bool writeFile(const QString &path, const QByteArray &text, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return file.setPermissions(permissions);
}

struct Run {
    int exitCode = -1;
    QString output;
};

} // namespace

class InstallScriptTest : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;
    QProcessEnvironment _env;

    QString _path(const QString &relative) const { return _dir.filePath(relative); }

    Run _install(const QStringList &arguments)
    {
        QProcess script;
        script.setProcessEnvironment(_env);
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(sourceDir + QStringLiteral("/scripts/install"), arguments);
        if (!script.waitForFinished(60'000))
            return {};
        return {script.exitCode(), QString::fromUtf8(script.readAll())};
    }

    QStringList _systemctlCalls() const
    {
        return QString::fromUtf8(contentsOf(_path(QStringLiteral("systemctl.log"))))
            .split(u'\n', Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        // What a build leaves in bin/: stand-ins, told apart by their contents.
        for (const char *name : {"lumiva-vpn", "lumiva-vpn-service", "sing-box"})
            QVERIFY(writeFile(_path(QStringLiteral("build/bin/") + QLatin1String(name)),
                              QByteArray("#!/bin/sh\n# stand-in for ") + name + '\n', executableMode));
        QVERIFY(
            writeFile(_path(QStringLiteral("systemctl")),
                      "#!/bin/sh\necho \"$*\" >> '" + _path(QStringLiteral("systemctl.log")).toUtf8() + "'\n",
                      executableMode));

        _env = QProcessEnvironment::systemEnvironment();
        _env.insert(QStringLiteral("HOME"), _path(QStringLiteral("home")));
        _env.insert(QStringLiteral("XDG_DATA_HOME"), _path(QStringLiteral("home/data")));
        _env.insert(QStringLiteral("XDG_CONFIG_HOME"), _path(QStringLiteral("home/config")));
        _env.insert(QStringLiteral("LUMIVA_BUILD_DIR"), _path(QStringLiteral("build")));
        _env.insert(QStringLiteral("DESTDIR"), _path(QStringLiteral("root")));
        _env.insert(QStringLiteral("LUMIVA_SYSTEMCTL"), _path(QStringLiteral("systemctl")));
        for (const char *desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                    "GNOME_DESKTOP_SESSION_ID"}) // the generic xdg-mime path
            _env.remove(QString::fromLatin1(desktop));
    }

    void installsTheClientForTheUserAndTheServiceForTheMachine()
    {
        const Run run = _install({QStringLiteral("--no-build")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        // No file capabilities anywhere: the service holds the rights.
        QVERIFY2(!run.output.contains(QLatin1String("setcap")), qPrintable(run.output));

        const QString client = _path(QStringLiteral("home/data/lumiva-vpn/lumiva-vpn"));
        QCOMPARE(contentsOf(client), contentsOf(_path(QStringLiteral("build/bin/lumiva-vpn"))));
        // Its own sing-box, for when the service does not answer.
        QCOMPARE(contentsOf(_path(QStringLiteral("home/data/lumiva-vpn/sing-box"))),
                 contentsOf(_path(QStringLiteral("build/bin/sing-box"))));
        QCOMPARE(QFileInfo(_path(QStringLiteral("home/.local/bin/lumiva-vpn"))).symLinkTarget(), client);

        const QString libDir = _path(QStringLiteral("root/usr/local/lib/lumiva-vpn"));
        for (const QString &name : {QStringLiteral("lumiva-vpn-service"), QStringLiteral("sing-box")}) {
            const QFileInfo installed(libDir + u'/' + name);
            QCOMPARE(contentsOf(installed.filePath()),
                     contentsOf(_path(QStringLiteral("build/bin/") + name)));
            // Nobody but root may swap what runs with the service's rights.
            QCOMPARE(installed.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                     executableMode);
            if (::geteuid() == 0)
                QCOMPARE(installed.ownerId(), 0u);
        }
        const QString unitDir = _path(QStringLiteral("root/etc/systemd/system"));
        for (const char *unit : {"lumiva-vpn.socket", "lumiva-vpn.service", "lumiva-vpn-guard.service"}) {
            QCOMPARE(contentsOf(unitDir + u'/' + QLatin1String(unit)),
                     contentsOf(sourceDir + QStringLiteral("/assets/linux/") + QLatin1String(unit)));
        }
        // The unit runs the service from where the install put it, with that sing-box.
        const QString service =
            QString::fromUtf8(contentsOf(unitDir + QStringLiteral("/lumiva-vpn.service")));
        QVERIFY(service.contains(
            QStringLiteral("\nExecStart=/usr/local/lib/lumiva-vpn/lumiva-vpn-service --engine-dir "
                           "/usr/local/lib/lumiva-vpn\n")));

        QCOMPARE(_systemctlCalls(), (QStringList{QStringLiteral("daemon-reload"),
                                                 QStringLiteral("enable --now lumiva-vpn.socket"),
                                                 QStringLiteral("enable lumiva-vpn-guard.service"),
                                                 QStringLiteral("try-restart lumiva-vpn.service")}));
    }

    // systemd reads the installed units as it would on the machine: the service's
    // binary where ExecStart names it, every directive known.
    void systemdAcceptsTheInstalledUnits()
    {
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        QVERIFY2(!analyze.isEmpty(), "systemd-analyze is missing (scripts/setup installs Debian's systemd)");
        QVERIFY(QFileInfo::exists(_path(QStringLiteral("root/usr/local/lib/lumiva-vpn/lumiva-vpn-service"))));
        // The units they depend on (sockets.target, sysinit.target) from this machine.
        QDir().mkpath(_path(QStringLiteral("root/usr/lib/systemd")));
        QCOMPARE(QProcess::execute(QStringLiteral("cp"),
                                   {QStringLiteral("-a"), QStringLiteral("/usr/lib/systemd/system"),
                                    _path(QStringLiteral("root/usr/lib/systemd/"))}),
                 0);
        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start(analyze,
                     {QStringLiteral("verify"), QStringLiteral("--root=") + _path(QStringLiteral("root")),
                      QStringLiteral("lumiva-vpn.socket"), QStringLiteral("lumiva-vpn.service"),
                      QStringLiteral("lumiva-vpn-guard.service")});
        QVERIFY(verify.waitForFinished(60'000));
        const QString output = QString::fromUtf8(verify.readAll());
        QVERIFY2(verify.exitCode() == 0 && output.trimmed().isEmpty(), qPrintable(output));
    }

    void uninstallRemovesWhatInstallPutButThePreferences()
    {
        const QString preferences = _path(QStringLiteral("home/config/Lumiva/lumiva-vpn.conf"));
        QVERIFY(writeFile(preferences, "[General]\n", QFile::ReadOwner | QFile::WriteOwner));
        QFile::remove(_path(QStringLiteral("systemctl.log")));

        const Run run = _install({QStringLiteral("--uninstall")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QCOMPARE(
            _systemctlCalls(),
            (QStringList{
                QStringLiteral("disable --now lumiva-vpn.socket lumiva-vpn.service lumiva-vpn-guard.service"),
                QStringLiteral("daemon-reload")}));
        for (const char *gone : {"root/usr/local/lib/lumiva-vpn", "root/etc/systemd/system/lumiva-vpn.socket",
                                 "root/etc/systemd/system/lumiva-vpn.service",
                                 "root/etc/systemd/system/lumiva-vpn-guard.service", "home/data/lumiva-vpn",
                                 "home/.local/bin/lumiva-vpn", "home/data/applications/lumiva-vpn.desktop",
                                 "home/data/icons/hicolor/256x256/apps/lumiva-vpn.png"})
            QVERIFY2(!QFileInfo(_path(QLatin1String(gone))).exists() &&
                         !QFileInfo(_path(QLatin1String(gone))).isSymLink(),
                     gone);
        QVERIFY(QFileInfo::exists(preferences));
    }
};

QTEST_GUILESS_MAIN(InstallScriptTest)
#include "install_script_test.moc"
