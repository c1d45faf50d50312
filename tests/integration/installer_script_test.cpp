// The NSIS installer script compiled by makensis over stand-in payload files: what it
// registers and what its uninstaller removes, as makensis reads them, and the
// payloads it refuses. Running the installer takes Windows.
#include "platform/scheme_registration.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString script = QStringLiteral(LUMIVA_SOURCE_DIR "/assets/windows/installer.nsi");

// What `cmake --install` stages on Windows, as empty stand-ins.
const QStringList payloadFiles{"lumiva-vpn.exe",
                               "lumiva-vpn-cli.exe",
                               "lumiva-vpn-service.exe",
                               "sing-box.exe",
                               "Qt6Core.dll",
                               "QCoro6Core.dll",
                               "msvcp140.dll",
                               "platforms/qwindows.dll",
                               "licenses/GPL-3.0.txt",
                               "licenses/twemoji/LICENSE-GRAPHICS"};

struct Compiled {
    int exitCode = -1;
    QString log; // makensis at -V4 lists every command it compiles, with its texts
};

} // namespace

class InstallerScriptTest : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;
    QString _makensis;

    QString _payload(const QStringList &files, const QString &name)
    {
        const QString root = _dir.filePath(name);
        for (const QString &file : files) {
            const QString path = root + u'/' + file;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile stub(path);
            if (!stub.open(QIODevice::WriteOnly))
                return {};
            stub.write("stand-in for " + file.toUtf8());
        }
        return root;
    }

    Compiled _compile(const QString &payloadDir, const QString &output, const QStringList &extra = {})
    {
        QProcess makensis;
        makensis.setProcessChannelMode(QProcess::MergedChannels);
        makensis.start(_makensis, QStringList{"-WX", "-V4", "-DPAYLOAD=" + payloadDir, "-DVERSION=1.2.3",
                                              "-DBUILD=45", "-DOUTFILE=" + output} +
                                      extra + QStringList{script});
        if (!makensis.waitForFinished(120'000))
            return {};
        return {makensis.exitCode(), QString::fromUtf8(makensis.readAll())};
    }

private slots:
    void initTestCase()
    {
        _makensis = QStandardPaths::findExecutable(QStringLiteral("makensis"));
        QVERIFY2(!_makensis.isEmpty(), "makensis is missing (scripts/setup installs Debian's nsis)");
    }

    void compilesWhatTheInstallerAndUninstallerDo()
    {
        const QString output = _dir.filePath(QStringLiteral("lumiva-vpn-setup.exe"));
        const Compiled compiled = _compile(_payload(payloadFiles, QStringLiteral("payload")), output);
        QVERIFY2(compiled.exitCode == 0, qPrintable(compiled.log.right(1500)));
        QFile setup(output);
        QVERIFY(setup.open(QIODevice::ReadOnly));
        const QByteArray executable = setup.readAll();
        QVERIFY(executable.startsWith("MZ"));
        // Its manifest asks for elevation: it writes to Program Files and HKLM.
        QVERIFY(executable.contains("level=\"requireAdministrator\""));

        const QStringList expected{
            // per machine, 64-bit, in Program Files
            "InstallDir: \"$PROGRAMFILES64\\Lumiva VPN\"",
            "SetRegView: 64",
            // the scheme for the machine, opening links the way a portable copy would
            "WriteRegStr: HKLM\\Software\\Classes\\duvozedad\\URL Protocol=",
            "WriteRegStr: HKLM\\Software\\Classes\\duvozedad\\shell\\open\\command\\=" +
                scheme_registration::commandFor("$INSTDIR\\lumiva-vpn.exe"),
            "DeleteRegKey: HKCU\\Software\\Classes\\duvozedad",
            "CreateShortcut: \"$SMPROGRAMS\\Lumiva VPN.lnk\"",
            // the service, by the system's own sc.exe, started with Windows and again after a
            // crash, its program quoted
            "ExecToLog \"$SYSDIR\\sc.exe\" create LumivaVPN binPath= "
            "\"\\\"$INSTDIR\\lumiva-vpn-service.exe\\\"\" "
            "start= auto obj= LocalSystem DisplayName= \"Lumiva VPN\"",
            "ExecToLog \"$SYSDIR\\sc.exe\" failure LumivaVPN reset= 86400 actions= "
            "restart/5000/restart/5000/restart/60000",
            // the uninstaller: start at login for every account, the firewall rule that
            // sing-box's TUN stack adds, the scheme, the settings when asked
            "ExecToLog \"$INSTDIR\\lumiva-vpn-cli.exe\" --remove-autostart",
            "ExecToLog netsh advfirewall firewall delete rule name=\"sing-tun ($INSTDIR\\sing-box.exe)\"",
            "DeleteRegKey: HKLM\\Software\\Classes\\duvozedad",
            "MessageBox: 36: \"Удалить также настройки Lumiva VPN и сохранённый ключ доступа?\"",
            "DeleteRegKey: HKCU\\Software\\Lumiva\\lumiva-vpn",
            "RMDir: /r \"$INSTDIR\"",
        };
        for (const QString &line : expected)
            QVERIFY2(compiled.log.contains(line), qPrintable(QStringLiteral("not compiled: ") + line));

        // The service is stopped, and waited for, and running programs are ended before a
        // file is replaced or removed, by the package's own console program (an installed
        // one may predate --quit-clients), and a locked file fails the installation instead
        // of being skipped. The service is pointed at the new files or made once they are
        // there, and goes only once nothing runs any more. The user's own files are
        // reached only with the shell folders of the current user, not of all users.
        const QStringList inOrder{
            "AllowSkipFiles: off",
            "ExecToLog \"$SYSDIR\\sc.exe\" stop LumivaVPN",
            "ExecToStack \"$SYSDIR\\sc.exe\" query LumivaVPN",
            "File: \"lumiva-vpn-cli.exe\"",
            "ExecToLog \"$INSTDIR\\setup-helper\\lumiva-vpn-cli.exe\" --quit-clients \"$INSTDIR\"",
            "RMDir: /r \"$INSTDIR\\setup-helper\"",
            "File: \"lumiva-vpn.exe\"",
            "WriteUninstaller:",
            "ReadRegStr $1 HKLM\\SYSTEM\\CurrentControlSet\\Services\\LumivaVPN\\ImagePath",
            "ExecToLog \"$SYSDIR\\sc.exe\" config LumivaVPN binPath= "
            "\"\\\"$INSTDIR\\lumiva-vpn-service.exe\\\"\"",
            "ExecToLog \"$SYSDIR\\sc.exe\" create LumivaVPN",
            "ExecToLog \"$SYSDIR\\sc.exe\" start LumivaVPN",
            "ExecToLog \"$SYSDIR\\sc.exe\" stop LumivaVPN",
            "ExecToLog \"$INSTDIR\\lumiva-vpn-cli.exe\" --quit-clients\n",
            "ExecToLog \"$SYSDIR\\sc.exe\" delete LumivaVPN",
            "ExecToLog \"$INSTDIR\\lumiva-vpn-cli.exe\" --remove-autostart",
            "SetShellVarContext: current",
            "Delete: \"$TEMP\\lumiva_sb.json\"",
            "Delete: \"$APPDATA\\Lumiva\\lumiva-vpn\\engine.json\"",
            "MessageBox: 36: \"Удалить также настройки",
            "RMDir: /r \"$APPDATA\\Lumiva\\lumiva-vpn\"",
            "SetShellVarContext: all",
            "Delete: \"$SMPROGRAMS\\Lumiva VPN.lnk\"",
            "RMDir: /r \"$INSTDIR\"",
        };
        qsizetype at = 0;
        for (const QString &line : inOrder) {
            const qsizetype found = compiled.log.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable(QStringLiteral("not compiled in this order: ") + line));
            at = found + line.size();
        }
        // makensis on Windows reads a script without a byte-order mark in the ANSI code
        // page, which would garble the Russian texts.
        QFile source(script);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QCOMPARE(source.read(3), QByteArray("\xEF\xBB\xBF"));
    }

    void refusesAnIncompletePayload_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("message");
        QStringList noEngine = payloadFiles;
        noEngine.removeAll(QStringLiteral("sing-box.exe"));
        QStringList noConsole = payloadFiles;
        noConsole.removeAll(QStringLiteral("lumiva-vpn-cli.exe"));
        QStringList noService = payloadFiles;
        noService.removeAll(QStringLiteral("lumiva-vpn-service.exe"));
        QTest::newRow("no sing-box.exe") << noEngine << "holds no sing-box.exe";
        QTest::newRow("no console program") << noConsole << "holds no lumiva-vpn-cli.exe";
        QTest::newRow("no service") << noService << "holds no lumiva-vpn-service.exe";
        QTest::newRow("a loose wintun.dll")
            << (payloadFiles + QStringList{"wintun.dll"}) << "holds a wintun.dll";
    }

    void refusesAnIncompletePayload()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, message);
        const QString name =
            QStringLiteral("payload-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const Compiled compiled =
            _compile(_payload(files, name), _dir.filePath(name + QStringLiteral(".exe")));
        QVERIFY(compiled.exitCode != 0);
        QVERIFY2(compiled.log.contains(message), qPrintable(compiled.log.right(2000)));
    }

    // The signing hook: the installer and the uninstaller inside it each go through the
    // signing command as they are written.
    void signingHookSignsInstallerAndUninstaller()
    {
        const QString record = _dir.filePath(QStringLiteral("signed.txt"));
        const QString signer = _dir.filePath(QStringLiteral("sign"));
        QFile hook(signer);
        QVERIFY(hook.open(QIODevice::WriteOnly));
        hook.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.toUtf8() + "'\n");
        hook.close();
        QVERIFY(hook.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        const QString output = _dir.filePath(QStringLiteral("lumiva-vpn-signed-setup.exe"));
        const Compiled compiled = _compile(_payload(payloadFiles, QStringLiteral("payload-signed")), output,
                                           {QStringLiteral("-DSIGN=") + signer});
        QVERIFY2(compiled.exitCode == 0, qPrintable(compiled.log.right(1500)));

        QFile signedFiles(record);
        QVERIFY(signedFiles.open(QIODevice::ReadOnly));
        const QStringList files = QString::fromUtf8(signedFiles.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(files.size(), 2);
        QVERIFY(files.contains(output));
    }
};

QTEST_GUILESS_MAIN(InstallerScriptTest)
#include "installer_script_test.moc"
