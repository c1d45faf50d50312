// scripts/register-scheme in a throw-away home: the desktop entry is installed
// for the user and becomes the handler of duvozedad: links.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Runs the registration script as a child process, then checks the desktop entry it wrote and asks
// xdg-mime for the default handler. Both children share one environment whose home, data and
// config directories lie in a temporary directory, so the query sees what the script left there
// and the user's own settings stay out of it.
class SchemeRegistrationTest : public QObject {
    Q_OBJECT

private slots:
    void desktopEntryBecomesTheHandler()
    {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        for (const char *desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                    "GNOME_DESKTOP_SESSION_ID"}) // the generic xdg-mime path
            env.remove(QString::fromLatin1(desktop));
        // Returns the exit code and standard output; errors go to the test's own error stream and
        // so cannot mix with the handler name.
        auto run = [&](const QString &program, const QStringList &arguments) {
            QProcess process;
            process.setProcessEnvironment(env);
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.start(program, arguments);
            process.waitForFinished(30000);
            return std::pair{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
        };

        const QString client = QStringLiteral(LUMIVA_CLIENT_EXECUTABLE);
        QCOMPARE(run(QStringLiteral(LUMIVA_SOURCE_DIR "/scripts/register-scheme"), {client}).first, 0);

        QFile entry(home.filePath(QStringLiteral("data/applications/lumiva-vpn.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        // Split into lines so that the checks below match whole lines, not parts of them.
        const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n');
        QVERIFY(lines.contains(QStringLiteral("MimeType=x-scheme-handler/duvozedad;")));
        // A plain path stands unquoted (xdg-open without a desktop session cannot start a quoted one).
        static const QRegularExpression plainPath(QStringLiteral("^[A-Za-z0-9/._+,:@=-]+$"));
        // A path such as "/opt/my apps/client" has a space, fails the pattern and is expected in
        // quotes.
        const QString program = plainPath.match(client).hasMatch() ? client : u'"' + client + u'"';
        // arg() fills only numbered markers, so %u stays in the text as the entry's placeholder
        // for the link.
        QVERIFY(lines.contains(QStringLiteral("Exec=%1 %u").arg(program)));

        const auto [code, handler] =
            run(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/duvozedad")});
        QCOMPARE(code, 0);
        QCOMPARE(handler.trimmed(), QStringLiteral("lumiva-vpn.desktop"));
    }
};

QTEST_MAIN(SchemeRegistrationTest)
#include "scheme_registration_test.moc"
