// Two real starts of the client for one user: the first runs offscreen against a
// local subscription server; a second start with a sign-in link hands the link
// over and ends at once, and the first signs in and connects.
#include "platform/data_protection.h"
#include "services/access_key_store.h"
#include "support/local_http_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

class SignInLinkHandoverTest : public QObject {
    Q_OBJECT
    QTemporaryDir _profile;
    LocalHttpServer _subscription;

    QString dir(const QString &name) const
    {
        const QString path = _profile.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), dir(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir(QStringLiteral("runtime")));
        env.insert(QStringLiteral("LUMIVA_SUBSCRIPTION_PRIMARY"), _subscription.url(QStringLiteral("/sub")));
        env.insert(QStringLiteral("LUMIVA_SUBSCRIPTION_FALLBACK"),
                   LocalHttpServer::unreachableUrl(QStringLiteral("/sub")));
        env.insert(QStringLiteral("LUMIVA_DEVLOG_URL"),
                   LocalHttpServer::unreachableUrl(QStringLiteral("/devlog")));
        return env;
    }

    void startClient(QProcess &process, const QStringList &arguments) const
    {
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(LUMIVA_CLIENT_EXECUTABLE), arguments);
    }

    QStringList requestTargets() const
    {
        QStringList targets;
        for (const RecordedRequest &request : _subscription.requests())
            targets << QString::fromUtf8(request.target);
        return targets;
    }

    // The key as the client stored it, read the way the client reads it.
    std::optional<QString> storedKey() const
    {
        QSettings preferences(dir(QStringLiteral("config")) + QStringLiteral("/Lumiva/lumiva-vpn.conf"),
                              QSettings::IniFormat);
        return AccessKeyStore(preferences, DataProtection::forCurrentUser()).readAccessKey();
    }

private slots:
    void initTestCase()
    {
        QFile::setPermissions(dir(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The same per-user key file as the client's.
        qputenv("XDG_DATA_HOME", dir(QStringLiteral("data")).toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("Lumiva"));
        QCoreApplication::setApplicationName(QStringLiteral("lumiva-vpn"));
    }

    void secondStartSignsTheFirstIn()
    {
        // The answer breaks off, so the key is taken as good; the controller
        // then fetches in the background, and the connect 560 ms later fetches again.
        ScriptedResponse cutShort = ScriptedResponse::ok("vless://");
        cutShort.headers = {{"Content-Length", "1000"}}; // then the connection closes
        _subscription.setResponse(cutShort);
        QProcess first;
        startClient(first, {});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(dir(QStringLiteral("runtime")) + QStringLiteral("/lumiva-vpn.socket")), 20000);

        QProcess second;
        startClient(second, {QStringLiteral("duvozedad://auth?token=KEY-7")});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        const QString fetch = QStringLiteral("/sub/KEY-7");
        QTRY_COMPARE_WITH_TIMEOUT(requestTargets(), (QStringList{fetch, fetch, fetch}), 20000);
        QCOMPARE(storedKey(), QStringLiteral("KEY-7"));

        QProcess third; // no link: the running window comes forward, nothing else starts
        startClient(third, {});
        QVERIFY(third.waitForFinished(10000));
        QCOMPARE(third.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();
        first.waitForFinished();
    }

    // A double click and a link a moment later: two starts at once give one client, which
    // gets the link whichever of the two came first.
    void twoStartsAtOnceGiveOneClient()
    {
        _subscription.setResponse(ScriptedResponse::dropConnection());
        _subscription.clearRequests();
        QProcess plain;
        QProcess withLink;
        startClient(plain, {});
        startClient(withLink, {QStringLiteral("duvozedad://auth?token=TWIN-KEY-3")});
        QVERIFY(plain.waitForStarted() && withLink.waitForStarted());

        QTRY_VERIFY_WITH_TIMEOUT(
            plain.state() == QProcess::NotRunning || withLink.state() == QProcess::NotRunning, 20000);
        QProcess &ended = plain.state() == QProcess::NotRunning ? plain : withLink;
        QProcess &running = &ended == &plain ? withLink : plain;
        QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ended.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(requestTargets().contains(QStringLiteral("/sub/TWIN-KEY-3")), 20000);
        QCOMPARE(running.state(), QProcess::Running);

        running.kill();
        running.waitForFinished();
    }

    // Started by a sign-in link, the client wipes the key from its command line (which
    // every local user can read) and raises its soft limit on open files to the hard one.
    void startLinkLeavesNoKeyInTheProcessList()
    {
        _subscription.setResponse(ScriptedResponse::dropConnection());
        _subscription.clearRequests();
        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
        rlimit low = saved;
        low.rlim_cur = std::min<rlim_t>(512, saved.rlim_max);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
        QProcess client;
        startClient(client, {QStringLiteral("duvozedad://auth?token=SECRET-KEY-9")});
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);
        QVERIFY(client.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(dir(QStringLiteral("runtime")) + QStringLiteral("/lumiva-vpn.socket")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(requestTargets().contains(QStringLiteral("/sub/SECRET-KEY-9")), 20000);

        const QString proc = QStringLiteral("/proc/%1/").arg(client.processId());
        QFile commandLine(proc + QStringLiteral("cmdline"));
        QVERIFY(commandLine.open(QIODevice::ReadOnly));
        const QByteArray seen = commandLine.readAll();
        QVERIFY2(!seen.contains("SECRET-KEY-9"), seen.constData());
        QVERIFY(seen.startsWith(QByteArray(LUMIVA_CLIENT_EXECUTABLE)));

        QFile limits(proc + QStringLiteral("limits"));
        QVERIFY(limits.open(QIODevice::ReadOnly));
        const QString openFiles = QString::fromLatin1(limits.readAll())
                                      .section(QStringLiteral("Max open files"), 1)
                                      .section(u'\n', 0, 0);
        const QStringList values = openFiles.split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(values.size() >= 2 && values[0] == values[1], qPrintable(openFiles));

        client.kill();
        client.waitForFinished();
    }
};

QTEST_MAIN(SignInLinkHandoverTest)
#include "sign_in_link_handover_test.moc"
