// The per-user socket between starts of the client, over real local sockets:
// what another process may send, and the hand-over of a second start.
#include "platform/instance_lock.h"
#include "platform/instance_socket.h"
#include "platform/private_directory.h"
#include "platform/single_instance.h"
#include "virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

const QString signInLink = QStringLiteral("duvozedad://auth?token=K1");

// Sends raw bytes the way any local process could, then closes.
void sendRaw(const QString &name, const QByteArray &bytes)
{
    QLocalSocket client;
    client.connectToServer(name);
    QVERIFY(client.waitForConnected(2000));
    client.write(bytes);
    QVERIFY(client.waitForBytesWritten(2000));
    client.disconnectFromServer();
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;
    VirtualClock _clock;
    QString _name() const { return _dir.filePath(QStringLiteral("instance.socket")); }
    QString _lockName() const { return _dir.filePath(QStringLiteral("instance.lock")); }

private slots:
    void messages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<int>("activations");
        QTest::newRow("a link") << signInLink.toUtf8() + '\n' << QStringList{signInLink} << 1;
        QTest::newRow("upper-case scheme") << QByteArray("DUVOZEDAD://auth?token=K1\n")
                                           << QStringList{QStringLiteral("DUVOZEDAD://auth?token=K1")} << 1;
        QTest::newRow("come to the front") << QByteArray("\n") << QStringList() << 1;
        QTest::newRow("no line feed") << signInLink.toUtf8() << QStringList() << 0;
        QTest::newRow("two links") << signInLink.toUtf8() + '\n' + signInLink.toUtf8() + '\n'
                                   << QStringList() << 0;
        QTest::newRow("another kind of link")
            << QByteArray("https://proxy.example/K1\n") << QStringList() << 0;
        QTest::newRow("control character")
            << QByteArray("duvozedad://auth?token=K1\rX\n") << QStringList() << 0;
        QTest::newRow("not UTF-8") << QByteArray("duvozedad://auth?token=\xff\xfe\n") << QStringList() << 0;
        QTest::newRow("too long") << "duvozedad://auth?token=" + QByteArray(5000, 'k') + '\n'
                                  << QStringList() << 0;
    }

    void messages()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, links);
        QFETCH(int, activations);
        SingleInstance first(_name(), {QStringLiteral("lumiva-vpn")}, _clock);
        QVERIFY(first.listen());
        first.startListening();
        QSignalSpy received(&first, &LinkReceiver::linkReceived);
        QSignalSpy activated(&first, &LinkReceiver::activationRequested);

        sendRaw(_name(), bytes);
        sendRaw(_name(), "\n"); // a well-formed message after it shows the first was read
        QTRY_COMPARE(activated.size(), activations + 1);
        QStringList got;
        for (const QList<QVariant> &signal : received)
            got << signal.at(0).toString();
        QCOMPARE(got, links);
    }

    void secondStartHandsOverAndEnds()
    {
        SingleInstance first(_name(), {QStringLiteral("lumiva-vpn")}, _clock);
        QVERIFY(first.listen());
        QCOMPARE(QFileInfo(_name()).permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        QSignalSpy received(&first, &LinkReceiver::linkReceived);
        QSignalSpy activated(&first, &LinkReceiver::activationRequested);

        SingleInstance withLink(_name(),
                                {QStringLiteral("lumiva-vpn"), QStringLiteral("--flag"), signInLink,
                                 QStringLiteral("duvozedad://auth?token=K2")},
                                _clock);
        QCOMPARE(withLink.startLink(), signInLink);
        QVERIFY(withLink.handOver());
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(received.size(), 0); // kept until the handler listens
        first.startListening();
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toString(), signInLink);

        SingleInstance withoutLink(_name(), {QStringLiteral("lumiva-vpn")}, _clock);
        QCOMPARE(withoutLink.startLink(), std::nullopt);
        QVERIFY(withoutLink.handOver());
        QTRY_COMPARE(activated.size(), 2);
        QCOMPARE(received.size(), 1);
    }

    void firstStartReplacesALeftOverSocket()
    {
        QFile leftover(_name()); // what a client that crashed leaves behind
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();

        SingleInstance first(_name(), {QStringLiteral("lumiva-vpn")}, _clock);
        QVERIFY(!first.handOver());
        QVERIFY(first.listen());
        first.startListening();
        QSignalSpy received(&first, &LinkReceiver::linkReceived);
        QVERIFY(SingleInstance(_name(), {QStringLiteral("lumiva-vpn"), signInLink}, _clock).handOver());
        QTRY_COMPARE(received.size(), 1);
    }

    // The session's lock has one holder at a time; sing-box, started while the client
    // holds it, must not keep it once the client has gone.
    void lockHasOneHolderAndStaysWithTheClient()
    {
        auto client = std::make_unique<InstanceLock>(_lockName());
        QCOMPARE(client->tryAcquire(), InstanceLock::Result::acquired);
        InstanceLock next(_lockName());
        QCOMPARE(next.tryAcquire(), InstanceLock::Result::heldByAnother);

        QProcess engine; // a child inherits every descriptor that is not close-on-exec
        engine.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(engine.waitForStarted());
        client.reset();
        QCOMPARE(next.tryAcquire(), InstanceLock::Result::acquired);
        engine.kill();
        engine.waitForFinished();

        QCOMPARE(InstanceLock(QString()).tryAcquire(), InstanceLock::Result::unavailable);
        QCOMPARE(InstanceLock(_dir.filePath(QStringLiteral("missing/instance.lock"))).tryAcquire(),
                 InstanceLock::Result::unavailable);
    }

    // A start that finds the lock held is never a second client: it hands over to the
    // holder once that listens, and ends all the same when the holder never answers.
    void startThatFindsTheLockHeldNeverRuns()
    {
        SingleInstance first(_name(), {QStringLiteral("lumiva-vpn")}, _clock);
        QVERIFY(first.claim(_lockName()));

        SingleInstance early(_name(), {QStringLiteral("lumiva-vpn"), signInLink}, _clock);
        QVERIFY(!early.claim(_lockName(), 0ms)); // the holder is not listening yet

        QVERIFY(first.listen());
        first.startListening();
        QSignalSpy received(&first, &LinkReceiver::linkReceived);
        SingleInstance later(_name(), {QStringLiteral("lumiva-vpn"), signInLink}, _clock);
        QVERIFY(!later.claim(_lockName()));
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toString(), signInLink);
    }

    // Where no lock can be had, the socket decides as before: a start that reaches a
    // listening client hands over, any other goes on.
    // A client that is quitting takes no link in (it would be lost with it): a start
    // that comes meanwhile waits, and carries on as the client once the first has ended.
    void startDuringQuitCarriesOnAsTheClient()
    {
        auto quitting =
            std::make_unique<SingleInstance>(_name(), QStringList{QStringLiteral("lumiva-vpn")}, _clock);
        QVERIFY(quitting->claim(_lockName()));
        QVERIFY(quitting->listen());
        quitting->startListening();
        QSignalSpy lost(quitting.get(), &LinkReceiver::linkReceived);
        quitting->refuseLaterStarts();
        QVERIFY(!quitting->isListening());

        std::optional<QString> carriedLink;
        bool claimed = false;
        std::thread later([&] {
            SingleInstance start(_name(), {QStringLiteral("lumiva-vpn"), signInLink}, _clock);
            claimed = start.claim(_lockName(), 10s);
            carriedLink = start.startLink();
        });
        QThread::msleep(300);                                // the quitting client stops its engine meanwhile
        _clock.advance(SingleInstance::listenCheckInterval); // and never listens again
        QVERIFY(!quitting->isListening());
        quitting.reset();
        later.join();
        QVERIFY(claimed);
        QCOMPARE(carriedLink, std::optional<QString>(signInLink));
        QCOMPARE(lost.size(), 0);
    }

    void withoutALockTheSocketDecides()
    {
        SingleInstance lone(_name(), {QStringLiteral("lumiva-vpn")}, _clock);
        QVERIFY(lone.claim(QString()));
        QVERIFY(lone.listen());
        SingleInstance second(_name(), {QStringLiteral("lumiva-vpn")}, _clock);
        QVERIFY(!second.claim(QString()));
    }

    // Out of descriptors, Qt closes a listening socket whose accept fails and deletes its
    // file; the client listens again, so the next start still finds it.
    void listensAgainAfterAFailedAccept()
    {
        SingleInstance first(_name(), {QStringLiteral("lumiva-vpn")}, _clock);
        QVERIFY(first.listen());
        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
        rlimit low = saved;
        low.rlim_cur = 256;
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
        std::vector<int> filler;
        for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY))
            filler.push_back(fd);
        QVERIFY(!filler.empty());
        ::close(filler.back()); // room for the client's end, none for the server's
        filler.pop_back();
        QLocalSocket client;
        client.connectToServer(_name());
        QTRY_VERIFY(!first.isListening());
        for (int fd : filler)
            ::close(fd);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);

        _clock.advance(SingleInstance::listenCheckInterval);
        QVERIFY(first.isListening());
        first.startListening();
        QSignalSpy received(&first, &LinkReceiver::linkReceived);
        QVERIFY(SingleInstance(_name(), {QStringLiteral("lumiva-vpn"), signInLink}, _clock).handOver());
        QTRY_COMPARE(received.size(), 1);
    }

    // Without a runtime directory the socket goes to a directory of the user's alone in
    // the user's own cache directory. The name the temporary directory would offer can be
    // taken by any other user first, which would block the client: it is never used.
    void fallbackSocketIsInAPrivateDirectory()
    {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray tmp = qgetenv("TMPDIR");
        const QByteArray cache = qgetenv("XDG_CACHE_HOME");
        QTemporaryDir shared;
        QTemporaryDir home;
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(shared.path()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
        // Another user's, open to all.
        const QString squatted = shared.filePath(QStringLiteral("lumiva-vpn-%1").arg(::getuid()));
        QVERIFY(QDir().mkdir(squatted));
        QVERIFY(QFile::setPermissions(squatted, QFile::Permissions(0x7777)));
        if (::getuid() == 0)
            QVERIFY(::chown(QFile::encodeName(squatted).constData(), 65534, 65534) == 0);
        const QString own = home.filePath(QStringLiteral("cache/lumiva-vpn"));

        const QString socket = instance_socket::nameForCurrentUser();
        QCOMPARE(QFileInfo(socket).absolutePath(), own);
        QCOMPARE(QFileInfo(own).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Someone made it open to others: it is not used.
        QVERIFY(QFile::setPermissions(own, QFile::Permissions(0x7777)));
        QCOMPARE(instance_socket::nameForCurrentUser(), QString());
        QVERIFY(!PrivateDirectory::forCurrentUser().ok());

        qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("TMPDIR", tmp);
        if (cache.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", cache);
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
