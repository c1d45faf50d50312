// lumiva-vpn-cli, the console program that Windows users run the support commands
// with, as a child process: the same commands and exit codes as the client's own, a
// key in any script reaching the server as typed, and the uninstaller's command.
#include "support/local_http_server.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The child may talk to a server in this process: wait on the event loop, never block.
Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(program, arguments);
    if (!process.waitForStarted() || !finished.wait(30'000))
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

} // namespace

class ConsoleProgramTest : public QObject {
    Q_OBJECT

private slots:
    void sameCommandsAsTheClient()
    {
        const Run client =
            run(QStringLiteral(LUMIVA_CLIENT_EXECUTABLE), {QStringLiteral("--version")}, withoutDisplay());
        const Run console =
            run(QStringLiteral(LUMIVA_CONSOLE_EXECUTABLE), {QStringLiteral("--version")}, withoutDisplay());
        QCOMPARE(console.exitCode, 0);
        QVERIFY(console.out.startsWith("Lumiva VPN "));
        QCOMPARE(console.out, client.out);

        const Run bare = run(QStringLiteral(LUMIVA_CONSOLE_EXECUTABLE), {}, withoutDisplay());
        QCOMPARE(bare.exitCode, 1);
        QVERIFY(bare.out.isEmpty());
        QVERIFY(bare.err.contains("--check-key KEY"));
    }

    // Windows hands argv over in the ANSI code page: the key is taken from the UTF-16
    // command line there. Whatever the system, it reaches the server as it was typed.
    void keyInAnyScriptReachesTheServer()
    {
        const QString key = QStringLiteral("ключ-Ёжик-7");
        LocalHttpServer server;
        server.setResponse(ScriptedResponse::withStatus(404));
        QProcessEnvironment environment = withoutDisplay();
        environment.insert(QStringLiteral("LUMIVA_SUBSCRIPTION_PRIMARY"), server.url(QStringLiteral("/sub")));
        environment.insert(QStringLiteral("LUMIVA_SUBSCRIPTION_FALLBACK"),
                           LocalHttpServer::unreachableUrl(QStringLiteral("/sub")));

        const Run checked =
            run(QStringLiteral(LUMIVA_CONSOLE_EXECUTABLE), {QStringLiteral("--check-key"), key}, environment);

        QCOMPARE(checked.exitCode, 3); // invalid
        QVERIFY(!checked.out.contains(key.toUtf8()));
        QVERIFY(!server.requests().isEmpty());
        QCOMPARE(QUrl::fromPercentEncoding(server.requests().first().target), QStringLiteral("/sub/") + key);
    }

    // The uninstaller's last step: start at login goes with the client.
    void removesStartAtLogin()
    {
        QTemporaryDir config;
        const QString entry = config.filePath(QStringLiteral("autostart/lumiva-vpn.desktop"));
        QVERIFY(QDir().mkpath(config.filePath(QStringLiteral("autostart"))));
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nExec=lumiva-vpn --hidden\n");
        file.close();
        QProcessEnvironment environment = withoutDisplay();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());

        QCOMPARE(run(QStringLiteral(LUMIVA_CONSOLE_EXECUTABLE), {QStringLiteral("--remove-autostart")},
                     environment)
                     .exitCode,
                 0);
        QVERIFY(!QFile::exists(entry));
        // Nothing left to remove is no failure.
        QCOMPARE(run(QStringLiteral(LUMIVA_CONSOLE_EXECUTABLE), {QStringLiteral("--remove-autostart")},
                     environment)
                     .exitCode,
                 0);

        // One that cannot be removed (a folder in its place) fails, in the tray's language.
        QVERIFY(QDir().mkpath(entry + QStringLiteral("/kept")));
        const Run refused = run(QStringLiteral(LUMIVA_CONSOLE_EXECUTABLE),
                                {QStringLiteral("--remove-autostart")}, environment);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.startsWith("lumiva-vpn: Не удалось удалить "), refused.err.constData());
    }
};

QTEST_GUILESS_MAIN(ConsoleProgramTest)
#include "console_program_test.moc"
