// lumiva-vpn-service as a real process on a socket in a temporary directory, with the
// stand-in engine as its sing-box, and the client's ServiceEngineRunner speaking to it.
#include "engine/engine_wire.h"
#include "engine/service_engine_runner.h"
#include "engine/service_message.h"
#include "process_alive.h"
#include "service_client.h"
#include "service_process.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <optional>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString vless = QStringLiteral("vless://8f9e1c2a-0000-4000-8000-00000000beef@nl.example:443"
                                     "?security=tls&sni=nl.example#Amsterdam");

QByteArray framed(const QByteArray &json)
{
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian(quint32(json.size()), header.data());
    return header + json;
}

const QByteArray hello = framed(R"({"type":"hello","version":3})");

} // namespace

class EngineServiceTest : public QObject {
    Q_OBJECT

private slots:
    void roundTripAndAClientThatLeaves()
    {
        ServiceProcess service;
        QVERIFY(service.ready());
        auto client = std::make_unique<ServiceClient>(service.socket());
        QVERIFY(client->met());
        QCOMPARE(QCoro::waitFor(client->runner.adopt()), std::nullopt);

        QCOMPARE(client->start(EngineType::bunkerVless, vless, QStringLiteral("{\"server\":\"Amsterdam\"}")),
                 std::nullopt);
        QVERIFY(client->hears(QStringLiteral("running")));
        QCOMPARE(client->told, (QStringList{QStringLiteral("starting"), QStringLiteral("running")}));
        QCOMPARE(client->runner.state().tunnel.value_or(TunnelInterface{}).name, QStringLiteral("tun0"));

        // The service wrote the document, in its own directory, from the link alone.
        QFile config(service.configFile());
        QVERIFY(config.open(QIODevice::ReadOnly));
        QVERIFY(config.readAll().contains("nl.example"));
        QCOMPARE(config.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());

        const qint64 engine = standinPid(client->log());
        QVERIFY(processAlive(engine));

        // A client that goes away leaves the tunnel to the service; the next one finds it.
        client.reset();
        QTest::qWait(200);
        QVERIFY(processAlive(engine));
        client = std::make_unique<ServiceClient>(service.socket());
        QVERIFY(client->met());
        QCOMPARE(QCoro::waitFor(client->runner.adopt()), QStringLiteral("{\"server\":\"Amsterdam\"}"));
        QCOMPARE(client->runner.state().tunnel.value_or(TunnelInterface{}).name, QStringLiteral("tun0"));

        QCoro::waitFor(client->runner.stopProtecting());
        QVERIFY(QTest::qWaitFor([&] { return !processAlive(engine); }, 5000));
        QVERIFY(service.log().contains(QStringLiteral("disconnects")));
    }

    // Anything but the protocol closes the connection, with the reason in the service's log;
    // no engine starts.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("endsStream"); // the client closes its side after the bytes
        QTest::addColumn<QString>("logged");

        const QByteArray connectWith = R"({"type":"connect","id":1,"engine":"bunkerVless","link":"%1"})";
        QTest::newRow("a configuration document beside the link")
            << hello + framed(R"({"type":"connect","id":1,"engine":"bunkerVless","link":")" + vless.toUtf8() +
                              R"(","config":{"log":{"output":"/etc/passwd"}}})")
            << false
            << QStringLiteral(
                   "a connect carries an engine, a link, a note and what to reach, and nothing else");
        QTest::newRow("no hello first")
            << framed(R"({"type":"status","id":1})") << false
            << QStringLiteral("the first message is no hello of protocol version 3, and nothing else");
        QTest::newRow("another protocol version") << framed(R"({"type":"hello","version":2})") << false
                                                  << QStringLiteral("no hello of protocol version 3");
        QTest::newRow("a hello with more in it") << framed(R"({"type":"hello","version":3,"engine":"x"})")
                                                 << false << QStringLiteral("no hello of protocol version 3");
        // Holding a connection open without a word costs the service a descriptor: not for long.
        QTest::newRow("nothing at all") << QByteArray() << false << QStringLiteral("no hello within 5 s");
        QTest::newRow("oversized") << hello + QByteArray::fromHex("00011171") + QByteArray(1000, '{') << false
                                   << QStringLiteral("a message of 70001 bytes (at most 65532)");
        QTest::newRow("no JSON object")
            << hello + framed("[1,2]") << false << QStringLiteral("a message that is no JSON object");
        QTest::newRow("truncated") << hello + QByteArray::fromHex("00000064") + QByteArray("{\"type\":")
                                   << true << QStringLiteral("left with a message cut off after 12 bytes");
        QTest::newRow("an unknown request, its name escaped in the log")
            << hello + framed(R"({"type":"run\nforged line","id":1})") << false
            << QStringLiteral("an unknown request (run\\x0aforged line)");
    }

    // Its socket path: a socket left by a service that ended is taken over, anything else
    // there stays and the service says why; the path, once there, always takes a caller.
    void theSocketPath_data()
    {
        QTest::addColumn<QString>("there"); // what the path holds before the service starts
        QTest::addColumn<bool>("listens");
        QTest::newRow("nothing") << QString() << true;
        QTest::newRow("a socket nobody listens on") << QStringLiteral("stale") << true;
        QTest::newRow("a live service") << QStringLiteral("live") << false;
        QTest::newRow("a file") << QStringLiteral("file") << false;
    }

    void theSocketPath()
    {
        QFETCH(QString, there);
        QFETCH(bool, listens);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("engine.sock"));
        std::optional<ServiceProcess> first;
        if (there == QLatin1String("live")) {
            first.emplace(ServiceProcess::Options{.socket = path});
            QVERIFY(first->ready());
        } else if (there == QLatin1String("stale")) {
            ServiceProcess gone({.socket = path});
            QVERIFY(gone.ready());
            ::kill(pid_t(gone.process().processId()), SIGKILL);
            QVERIFY(gone.process().waitForFinished(5000));
            QVERIFY(QFile::exists(path));
        } else if (there == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("mine") == 4);
        }
        ServiceProcess service({.socket = path});
        if (listens) {
            // The stale file is there from the start: its own word says when it listens.
            QVERIFY(service.logs(QStringLiteral("listening;")));
            // Seen, it takes a caller at once: never a path that refuses.
            QLocalSocket caller;
            caller.connectToServer(path);
            QVERIFY2(caller.waitForConnected(5000), qPrintable(caller.errorString()));
            return;
        }
        QVERIFY(service.process().waitForFinished(10000));
        QVERIFY2(service.log().contains(QStringLiteral("Address already in use")), qPrintable(service.log()));
        if (first) {
            QLocalSocket caller;
            caller.connectToServer(path);
            QVERIFY(caller.waitForConnected(5000));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("mine"));
        }
    }

    void refusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, endsStream);
        QFETCH(QString, logged);
        ServiceProcess service;
        QVERIFY(service.ready());
        QLocalSocket socket;
        socket.connectToServer(service.socket());
        QVERIFY(socket.waitForConnected(5000));
        if (!bytes.isEmpty()) {
            socket.write(bytes);
            QVERIFY(socket.waitForBytesWritten(5000));
        }
        if (endsStream)
            socket.disconnectFromServer();
        else
            QVERIFY(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 10000));
        QVERIFY2(QTest::qWaitFor([&] { return service.log().contains(logged); }, 5000),
                 qPrintable(service.log()));
        QVERIFY(!QFile::exists(service.configFile()));
    }

    // The owner's own connection refused for a document: it closes, the engine and the
    // service stay.
    void aRefusedOwnerKeepsItsEngine()
    {
        ServiceProcess service;
        QVERIFY(service.ready());
        QLocalSocket socket;
        socket.connectToServer(service.socket());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(hello + framed(R"({"type":"connect","id":1,"engine":"bunkerVless","link":")" +
                                    vless.toUtf8() + R"("})"));
        QByteArray received;
        QVERIFY(QTest::qWaitFor(
            [&] {
                received += socket.readAll();
                return received.contains("\"running\"");
            },
            10000));
        socket.write(framed(R"({"type":"connect","id":2,"engine":"bunkerVless","link":")" + vless.toUtf8() +
                            R"(","config":{}})"));
        QVERIFY(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 5000));
        ServiceClient client(service.socket());
        QVERIFY(client.met());
        QVERIFY(QCoro::waitFor(client.runner.adopt()));
    }

    // A configuration directory another user could write is never used.
    void anOpenConfigurationDirectoryIsRefused()
    {
        QTemporaryDir dir;
        const QString open = dir.filePath(QStringLiteral("open"));
        QVERIFY(QDir().mkdir(open));
        QVERIFY(QFile::setPermissions(open, QFileDevice::Permissions(0x7777)));
        QProcess service;
        service.start(QStringLiteral(LUMIVA_SERVICE_EXECUTABLE),
                      {QStringLiteral("--listen"), dir.filePath(QStringLiteral("s.sock")),
                       QStringLiteral("--config-dir"), open});
        QVERIFY(service.waitForFinished(10000));
        QCOMPARE(service.exitCode(), 1);
        QVERIFY(service.readAllStandardError().contains("is not a directory of this user's alone"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("s.sock"))));
    }

    // A link the engine does not take, or one that is a document itself, is a failure
    // answered on a connection that stays open.
    void linksThatGiveNothing()
    {
        ServiceProcess service;
        QVERIFY(service.ready());
        ServiceClient client(service.socket());
        QVERIFY(client.met());
        const QString document = QStringLiteral(R"({"inbounds":[],"log":{"output":"/tmp/x"}})");
        for (const auto &[engine, link] :
             {std::pair{EngineType::bunkerVless, document}, std::pair{EngineType::speedAwg, vless}}) {
            const EngineOutcome failure = client.start(engine, link);
            QVERIFY(failure);
            QCOMPARE(failure->kind, EngineFailure::Kind::linkUnusable);
            QVERIFY2(failure->detail.contains(QStringLiteral("nothing to connect with")),
                     qPrintable(failure->detail));
        }
        QVERIFY(!QFile::exists(service.configFile()));
    }

    // The service's engine goes with it, however it ends; its client hears that. Asked to
    // stop (systemd's SIGTERM), it stops the engine first and ends cleanly.
    void anEndingServiceTakesItsEngine_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("killed") << int(SIGKILL);
        QTest::newRow("stopped") << int(SIGTERM);
    }

    void anEndingServiceTakesItsEngine()
    {
        QFETCH(int, signal);
        ServiceProcess service;
        QVERIFY(service.ready());
        ServiceClient client(service.socket());
        QVERIFY(client.met());
        QCOMPARE(client.start(EngineType::bunkerVless, vless), std::nullopt);
        QVERIFY(client.hears(QStringLiteral("running")));
        const qint64 engine = standinPid(client.log());
        QVERIFY(processAlive(engine));

        ::kill(pid_t(service.process().processId()), signal);
        QVERIFY(QTest::qWaitFor([&] { return !processAlive(engine); }, 5000));
        if (signal == SIGTERM) {
            QVERIFY(QTest::qWaitFor([&] { return service.process().state() == QProcess::NotRunning; }, 5000));
            QCOMPARE(service.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(service.process().exitCode(), 0);
        }
        QVERIFY(client.hears(signal == SIGTERM ? QStringLiteral("failed serviceStopping")
                                               : QStringLiteral("failed serviceGone")));
        QCOMPARE(client.runner.state(), EngineState{});
    }

    // Another account gets "busy" with the owner's name, and sees no more than that.
    void anotherAccountIsBusy()
    {
        if (::geteuid() != 0)
            QSKIP("taking another uid needs root");
        // Debian's own Python, which the other account may run (python3-pyatspi brings it).
        const QString python = QStringLiteral("/usr/bin/python3");
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() || !QFile::exists(python))
            QSKIP("needs setpriv and /usr/bin/python3");
        ServiceProcess service;
        QVERIFY(service.ready());
        ServiceClient owner(service.socket());
        QVERIFY(owner.met());
        QCOMPARE(owner.start(EngineType::bunkerVless, vless, QStringLiteral("secret note")), std::nullopt);

        // The other account speaks the protocol from Python: hello, connect, log.
        const QString script = QStringLiteral(R"(
import json, socket, struct, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
def send(m):
    b = json.dumps(m).encode(); s.sendall(struct.pack('>I', len(b)) + b)
def receive():
    n = struct.unpack('>I', s.recv(4, socket.MSG_WAITALL))[0]
    return json.loads(s.recv(n, socket.MSG_WAITALL))
send({'type': 'hello', 'version': 3}); print(json.dumps(receive(), sort_keys=True))
send({'type': 'connect', 'id': 1, 'engine': 'bunkerVless', 'link': sys.argv[2]}); print(json.dumps(receive(), sort_keys=True))
send({'type': 'log', 'id': 2}); print(json.dumps(receive(), sort_keys=True))
)");
        QProcess other;
        other.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), python, QStringLiteral("-c"), script, service.socket(),
                     vless});
        QVERIFY(other.waitForFinished(10000));
        const QStringList answers = QString::fromUtf8(other.readAllStandardOutput()).split(QLatin1Char('\n'));
        QVERIFY2(answers.size() >= 3, qPrintable(QString::fromUtf8(other.readAllStandardError())));
        const QJsonObject greeting = QJsonDocument::fromJson(answers.at(0).toUtf8()).object();
        QCOMPARE(greeting.value(QStringLiteral("owner")).toString(), QStringLiteral("root"));
        QVERIFY(!greeting.contains(QStringLiteral("note")));
        for (const QString &answer : answers.mid(1, 2)) {
            const QJsonObject failure =
                QJsonDocument::fromJson(answer.toUtf8()).object().value(QStringLiteral("failure")).toObject();
            QCOMPARE(engine_wire::failureFromJson(failure),
                     (EngineFailure{EngineFailure::Kind::busy, QStringLiteral("root"), std::nullopt}));
        }
    }
};

QTEST_GUILESS_MAIN(EngineServiceTest)
#include "engine_service_test.moc"
