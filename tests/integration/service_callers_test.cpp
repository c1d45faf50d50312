// Who reaches lumiva-vpn-service on Linux and who may steer its engine: the real service
// binary with the stand-in engine, callers of other accounts through setpriv, and a
// logind of the test's own on a private bus (DBUS_SYSTEM_BUS_ADDRESS), whose sessions
// each case sets.
#include "fake_logind.h"
#include "private_bus.h"
#include "process_alive.h"
#include "service_process.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Up, and then deaf to its standard input: only the service's end or a stop ends it.
// Debian's own Python, which every account may run.
const QString python = QStringLiteral("/usr/bin/python3");
constexpr uid_t nobody = 65534;
// No account in /etc/passwd, above UID_MIN: a person the service knows only by number.
constexpr uid_t person = 1001;

// A caller speaking the protocol: hello, then each step named on its command line (the
// requests connect, disconnect and log, or "up" to wait for the engine's start), printing
// each answer as a JSON line, or "closed" when the service closes the connection.
const QString caller = QStringLiteral(R"(
import json, socket, struct, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
heard = []
def send(m):
    b = json.dumps(m).encode(); s.sendall(struct.pack('>I', len(b)) + b)
def receive(wanted):
    while not any(wanted(m) for m in heard):
        head = s.recv(4, socket.MSG_WAITALL)
        if len(head) < 4:
            print('closed', flush=True); sys.exit(0)
        heard.append(json.loads(s.recv(struct.unpack('>I', head)[0], socket.MSG_WAITALL)))
    m = next(m for m in heard if wanted(m)); heard.remove(m)
    print(json.dumps(m, sort_keys=True), flush=True)
send({'type': 'hello', 'version': 3}); receive(lambda m: m['type'] == 'hello')
for number, step in enumerate(sys.argv[2:], 1):
    if step == 'up':
        receive(lambda m: m['type'] == 'state' and m.get('phase') == 'running'); continue
    message = {'type': step, 'id': number}
    if step == 'connect':
        message.update(engine='bunkerVless', link='vless://8f9e1c2a-0000-4000-8000-00000000beef@nl.example:443?security=tls&sni=nl.example#Amsterdam')
    send(message); receive(lambda m: m['type'] in ('reply', 'log') and m.get('id') == number)
)");

// Opens as many connections as it can without waiting, sends nothing, says how many,
// and holds them until its standard input closes.
const QString idler = QStringLiteral(R"(
import socket, sys
held = []
for _ in range(int(sys.argv[2])):
    s = socket.socket(socket.AF_UNIX); s.setblocking(False)
    try:
        s.connect(sys.argv[1]); held.append(s)
    except OSError:
        s.close()
print('held', len(held), flush=True)
sys.stdin.read()
)");

// setpriv's arguments that run a program as `uid`, with `groups` as its only groups.
QStringList asAccount(uid_t uid, const QList<gid_t> &groups = {})
{
    QStringList groupArgument{QStringLiteral("--clear-groups")};
    if (!groups.isEmpty()) {
        QStringList numbers;
        for (const gid_t gid : groups)
            numbers << QString::number(gid);
        groupArgument = {QStringLiteral("--groups=") + numbers.join(u',')};
    }
    return QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid)} +
           groupArgument;
}

// What `caller` printed, one line each, run as `account` (setpriv's arguments; none: as
// the test itself, root).
QStringList call(const QString &socket, const QStringList &requests, const QStringList &account = {})
{
    QProcess process;
    const QStringList program = QStringList{python, QStringLiteral("-c"), caller, socket} + requests;
    if (account.isEmpty())
        process.start(python, program.mid(1));
    else
        process.start(QStringLiteral("setpriv"), account + program);
    // The event loop runs meanwhile: the test's logind answers the service in it.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000)) {
        process.kill();
        process.waitForFinished();
    }
    const QString printed = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    if (printed.isEmpty())
        qWarning().noquote() << process.readAllStandardError();
    return printed.split(u'\n');
}

QJsonObject objectOf(const QString &line) { return QJsonDocument::fromJson(line.toUtf8()).object(); }

// Greets, takes the engine with a note of 4 KiB, then asks for the status, whose answer
// carries the note, over and over for `seconds`, and never reads a byte of it. Prints how
// many it sent.
const QString deafCaller = QStringLiteral(R"(
import json, socket, struct, sys, time
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
def framed(m):
    b = json.dumps(m).encode(); return struct.pack('>I', len(b)) + b
s.sendall(framed({'type': 'hello', 'version': 3}))
s.sendall(framed({'type': 'connect', 'id': 1, 'engine': 'bunkerVless', 'note': 'n' * 4096,
                  'link': 'vless://8f9e1c2a-0000-4000-8000-00000000beef@nl.example:443?security=tls#A'}))
s.setblocking(False)
sent, pending, end = 0, b'', time.monotonic() + float(sys.argv[2])
while time.monotonic() < end:
    if not pending:
        pending = framed({'type': 'status', 'id': sent + 2}); sent += 1
    try:
        pending = pending[s.send(pending):]
    except BlockingIOError:
        time.sleep(0.01)
    except OSError:
        break
print(sent, flush=True)
time.sleep(30)
)");

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Holds idle connections as another account until it is destroyed.
class Idler {
public:
    Idler(const QString &socket, int count, uid_t uid)
    {
        _process.start(QStringLiteral("setpriv"),
                       asAccount(uid) +
                           QStringList{python, QStringLiteral("-c"), idler, socket, QString::number(count)});
    }
    ~Idler()
    {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(10000))
            _process.kill();
    }
    // How many connections it holds, once it has opened them.
    int held()
    {
        if (!QTest::qWaitFor([this] { return _process.canReadLine(); }, 30000))
            return -1;
        return QString::fromUtf8(_process.readLine()).trimmed().section(u' ', 1).toInt();
    }

private:
    QProcess _process;
};

std::optional<gid_t> usersGroup()
{
    const group *found = ::getgrnam("users");
    return found ? std::optional(found->gr_gid) : std::nullopt;
}

} // namespace

class ServiceCallersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("taking other accounts needs root");
        for (const char *tool : {"setpriv", "dbus-daemon"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("needs %1").arg(QLatin1String(tool))));
        }
        if (!QFile::exists(python) || !usersGroup())
            QSKIP("needs /usr/bin/python3 and the group users");
    }

    // 2000 connections of nobody that send nothing take 16 of the service's descriptors;
    // the rest are refused, one log line for the lot. The owner connects and disconnects
    // throughout, and the socket stays. The service runs with the 1024 descriptors that
    // systemd gives a service by default, which such a flood once used up.
    void anIdleFloodLeavesTheOwnerServed()
    {
        PrivateBus bus;
        ServiceProcess service({.systemBus = bus.address(), .fileLimit = 1024});
        QVERIFY(service.ready());
        Idler flood(service.socket(), 2000, nobody);
        QCOMPARE(flood.held(), 2000);
        QVERIFY2(service.logs(QStringLiteral("nobody (uid 65534) holds 16 connections")),
                 qPrintable(service.log()));

        const QString connect = QStringLiteral("connect");
        const QString up = QStringLiteral("up");
        const QString disconnect = QStringLiteral("disconnect");
        const QStringList answers =
            call(service.socket(), {connect, up, disconnect, connect, up, disconnect});
        QVERIFY2(answers.size() == 7, qPrintable(answers.join(u'\n')));
        for (const QString &answer : answers.mid(1)) {
            const QJsonObject message = objectOf(answer);
            QVERIFY2(message.value(QStringLiteral("phase")) == QLatin1String("running") ||
                         (message.value(QStringLiteral("type")) == QLatin1String("reply") &&
                          !message.contains(QStringLiteral("failure"))),
                     qPrintable(answer));
        }
        QVERIFY(QFile::exists(service.socket()));
        QCOMPARE(service.log().count(QStringLiteral("holds 16 connections")), 1);
    }

    // Out of descriptors, the listener waits instead of closing its socket; the owner's
    // connection waits in the socket's queue and is served once descriptors are free.
    void outOfDescriptorsTheListenerWaits()
    {
        PrivateBus bus;
        ServiceProcess service({.systemBus = bus.address(), .fileLimit = 32});
        QVERIFY(service.ready());
        {
            // Each account within its cap, the two together past the service's descriptors.
            Idler first(service.socket(), 40, nobody);
            Idler second(service.socket(), 40, nobody - 1);
            QVERIFY(first.held() > 0 && second.held() > 0);
            QVERIFY2(service.logs(QStringLiteral("cannot accept callers: Too many open files")),
                     qPrintable(service.log()));
            QVERIFY(QFile::exists(service.socket()));
        }
        const QStringList answers = call(service.socket(), {QStringLiteral("connect")});
        QVERIFY2(answers.size() == 2,
                 qPrintable(answers.join(u'\n') + QStringLiteral("\nthe service:\n") + service.log()));
        QVERIFY2(!objectOf(answers.at(1)).contains(QStringLiteral("failure")),
                 qPrintable(answers.join(u'\n')));
        QVERIFY(QFile::exists(service.socket()));
    }

    // Who may take the engine while nobody holds it, as the service learns it from the
    // connection and logind; observing (the hello) is everyone's.
    void whoMayTakeTheIdleEngine_data()
    {
        QTest::addColumn<uint>("uid");
        QTest::addColumn<bool>("inGroup");
        QTest::addColumn<QStringList>("sessions"); // "uid seat active", seat "-" for none
        QTest::addColumn<bool>("withLogind");
        QTest::addColumn<QString>("refusal"); // empty: the caller takes the engine

        const QString noSeat =
            QStringLiteral("the caller has no active session on a seat and is not in the service's group");
        const QString system = QStringLiteral("a system account never steers the engine");
        const QString me = QString::number(person);
        QTest::newRow("a person at the seat")
            << uint(person) << false << QStringList{me + QStringLiteral(" seat0 1")} << true << QString();
        QTest::newRow("a person whose seat another session took")
            << uint(person) << false
            << QStringList{me + QStringLiteral(" seat0 0"), QStringLiteral("1002 seat0 1")} << true << noSeat;
        QTest::newRow("a person signed in over SSH")
            << uint(person) << false << QStringList{me + QStringLiteral(" - 1")} << true << noSeat;
        QTest::newRow("a person with no session") << uint(person) << false << QStringList{} << true << noSeat;
        QTest::newRow("a member of the service's group")
            << uint(person) << true << QStringList{} << true << QString();
        QTest::newRow("without logind, a person at no known seat")
            << uint(person) << false << QStringList{me + QStringLiteral(" seat0 1")} << false << noSeat;
        QTest::newRow("nobody, in the group and at the seat")
            << uint(nobody) << true << QStringList{QStringLiteral("65534 seat0 1")} << true << system;
        QTest::newRow("a daemon's account in the group") << 999u << true << QStringList{} << true << system;
    }

    void whoMayTakeTheIdleEngine()
    {
        QFETCH(uint, uid);
        QFETCH(bool, inGroup);
        QFETCH(QStringList, sessions);
        QFETCH(bool, withLogind);
        QFETCH(QString, refusal);
        PrivateBus bus;
        FakeLogind logind(bus.connection());
        QVERIFY(logind.registered());
        for (qsizetype index = 0; index < sessions.size(); ++index) {
            const QStringList parts = sessions.at(index).split(u' ');
            logind.add(QString::number(index), parts.at(0).toUInt(),
                       parts.at(1) == QLatin1String("-") ? QString() : parts.at(1),
                       parts.at(2) == QLatin1String("1"));
        }
        ServiceProcess service(
            {.systemBus = withLogind ? bus.address() : QStringLiteral("unix:path=/nonexistent")});
        QVERIFY(service.ready());

        const QStringList answers =
            call(service.socket(), {QStringLiteral("connect")},
                 asAccount(uid, inGroup ? QList<gid_t>{*usersGroup()} : QList<gid_t>{}));
        QCOMPARE(answers.size(), 2);
        QCOMPARE(objectOf(answers.at(0)).value(QStringLiteral("phase")).toString(), QStringLiteral("idle"));
        if (refusal.isEmpty()) {
            QVERIFY2(objectOf(answers.at(1)).value(QStringLiteral("type")) == QLatin1String("reply") &&
                         !objectOf(answers.at(1)).contains(QStringLiteral("failure")),
                     qPrintable(answers.at(1) + u'\n' + service.log()));
            QVERIFY(service.logs(QStringLiteral("connects bunkerVless")));
        } else {
            // Refused in so many words, on a connection that stays open.
            const QJsonObject failure = objectOf(answers.at(1)).value(QStringLiteral("failure")).toObject();
            QCOMPARE(failure.value(QStringLiteral("kind")).toString(), QStringLiteral("refused"));
            QCOMPARE(failure.value(QStringLiteral("detail")).toString(), refusal);
            QVERIFY2(service.logs(QStringLiteral("may not steer the engine: ") + refusal),
                     qPrintable(service.log()));
            QVERIFY(!service.log().contains(QStringLiteral("connects")));
        }
    }

    // A caller that asks and never reads what it is answered: the service reads it no
    // further once a little is waiting for it, so its memory stays as it was, others are
    // served meanwhile, and the caller is closed when it still has not read 10 s later.
    void aCallerThatNeverReadsIsHeldToABacklog()
    {
        ServiceProcess service({.systemBus = QStringLiteral("unix:path=/nonexistent")});
        QVERIFY(service.ready());
        const qint64 before = residentKiB(service.process().processId());
        QProcess deaf;
        deaf.start(python, {QStringLiteral("-c"), deafCaller, service.socket(), QStringLiteral("3")});
        QVERIFY(QTest::qWaitFor([&] { return deaf.canReadLine(); }, 20000));
        const qint64 asked = deaf.readLine().trimmed().toLongLong();
        const qint64 after = residentKiB(service.process().processId());
        qInfo().noquote() << "a caller that never read sent" << asked << "requests; the service held"
                          << after - before << "KiB more than before";
        // Unbounded, the service read 132 287 of them in 3 s; held back, a few thousand fit
        // in its backlog and the socket's buffers.
        QVERIFY2(asked < 20000, qPrintable(QString::number(asked)));
#ifndef __SANITIZE_ADDRESS__
        // AddressSanitizer keeps what is freed in quarantine: the resident size tells nothing there.
        QVERIFY2(after - before < 32 * 1024, qPrintable(QString::number(after - before)));
#endif
        // Another connection of the owner's is answered meanwhile.
        const QStringList status = call(service.socket(), {});
        QVERIFY2(objectOf(status.at(0)).value(QStringLiteral("mine")).toBool(),
                 qPrintable(status.join(u'\n')));
        QVERIFY(QTest::qWaitFor(
            [&] { return service.log().contains(QStringLiteral("has not read what it was sent")); }, 20000));
        deaf.kill();
        deaf.waitForFinished();
    }

    // One log for each owner: who takes the engine next reads nothing of the servers the
    // previous owner went through.
    void aNewOwnerStartsWithAnEmptyLog()
    {
        ServiceProcess service({.systemBus = QStringLiteral("unix:path=/nonexistent")});
        QVERIFY(service.ready());
        const QStringList first =
            call(service.socket(), {QStringLiteral("connect"), QStringLiteral("up"), QStringLiteral("log"),
                                    QStringLiteral("disconnect")});
        QCOMPARE(first.size(), 5);
        const qint64 earlier = standinPid(objectOf(first.at(3)).value(QStringLiteral("text")).toString());
        QVERIFY(earlier > 0);

        const QStringList next =
            call(service.socket(), {QStringLiteral("connect"), QStringLiteral("up"), QStringLiteral("log")},
                 asAccount(person, {*usersGroup()}));
        QCOMPARE(next.size(), 4);
        const QString log = objectOf(next.at(3)).value(QStringLiteral("text")).toString();
        QVERIFY(standinPid(log) > 0);
        QVERIFY2(!log.contains(QStringLiteral("standin pid %1").arg(earlier)), qPrintable(log));
    }

    // The engine stops when its owner's last session ends, removed or left closing by a
    // logout whose processes linger; while another session remains, it runs on.
    void theEngineEndsWithItsOwnersLastSession_data()
    {
        QTest::addColumn<bool>("lingers");
        QTest::newRow("the last session is removed") << false;
        QTest::newRow("the last session is left closing") << true;
    }

    void theEngineEndsWithItsOwnersLastSession()
    {
        QFETCH(bool, lingers);
        PrivateBus bus;
        FakeLogind logind(bus.connection());
        QVERIFY(logind.registered());
        logind.add(QStringLiteral("seat"), person, QStringLiteral("seat0"), true);
        logind.add(QStringLiteral("ssh"), person, QString(), true);
        ServiceProcess service({.systemBus = bus.address()});
        QVERIFY(service.ready());
        // The service has counted who is signed in.
        QVERIFY(QTest::qWaitFor([&] { return logind.listed() >= 1; }, 10000));

        const QStringList answers =
            call(service.socket(), {QStringLiteral("connect"), QStringLiteral("up"), QStringLiteral("log")},
                 asAccount(person));
        QCOMPARE(answers.size(), 4);
        const qint64 engine = standinPid(objectOf(answers.at(3)).value(QStringLiteral("text")).toString());
        QVERIFY2(processAlive(engine), qPrintable(answers.join(u'\n') + u'\n' + service.log()));

        const int listedBefore = logind.listed();
        logind.remove(QStringLiteral("ssh"));
        QVERIFY(QTest::qWaitFor([&] { return logind.listed() > listedBefore; }, 10000));
        QCOMPARE(objectOf(call(service.socket(), {}).at(0)).value(QStringLiteral("owner")).toString(),
                 QString::number(person));
        QVERIFY(processAlive(engine));

        if (lingers)
            logind.close(QStringLiteral("seat"));
        else
            logind.remove(QStringLiteral("seat"));
        QVERIFY2(service.logs(QStringLiteral("the last session of 1001")), qPrintable(service.log()));
        QVERIFY(QTest::qWaitFor([&] { return !processAlive(engine); }, 10000));
        const QJsonObject status = objectOf(call(service.socket(), {}).at(0));
        QCOMPARE(status.value(QStringLiteral("phase")).toString(), QStringLiteral("idle"));
        QVERIFY(!status.contains(QStringLiteral("owner")));
    }
};

QTEST_GUILESS_MAIN(ServiceCallersTest)
#include "service_callers_test.moc"
