#include "test_network.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Opens `path` (a namespace file) and enters it for this thread; -1 on failure.
bool enter(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
}

// The socket address of `address` (IPv4 or IPv6) and `port`.
std::pair<sockaddr_storage, socklen_t> socketAddress(const QString &address, quint16 port)
{
    sockaddr_storage storage{};
    const QByteArray text = address.toLatin1();
    auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
    if (::inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        return {storage, sizeof(sockaddr_in)};
    }
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
    ::inet_pton(AF_INET6, text.constData(), &v6->sin6_addr);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    return {storage, sizeof(sockaddr_in6)};
}

QString blockingFetch(const QString &address, quint16 port, const QByteArray &path)
{
    const auto [peer, length] = socketAddress(address, port);
    const int fd = ::socket(peer.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return QStringLiteral("no socket");
    QString outcome;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&peer), length) != 0 && errno != EINPROGRESS) {
        const int error = errno;
        ::close(fd);
        return QStringLiteral("no connection: ") + QString::fromLocal8Bit(::strerror(error));
    }
    pollfd wait{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    if (::poll(&wait, 1, 5000) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error) {
        ::close(fd);
        return QStringLiteral("no connection: ") +
               (error ? QString::fromLocal8Bit(::strerror(error)) : QStringLiteral("timed out"));
    }
    const QByteArray request = "GET " + path + " HTTP/1.0\r\nHost: " + address.toLatin1() + "\r\n\r\n";
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
        ::close(fd);
        return QStringLiteral("the request could not be sent");
    }
    QByteArray reply;
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 5000) != 1) {
            outcome = QStringLiteral("no answer in 5 s");
            break;
        }
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        reply.append(buffer, got);
    }
    ::close(fd);
    if (!outcome.isEmpty())
        return outcome;
    const qsizetype body = reply.indexOf("\r\n\r\n");
    return body < 0 ? QStringLiteral("no HTTP answer") : QString::fromUtf8(reply.mid(body + 4));
}

QString blockingAsk(const QString &address, quint16 port, const QByteArray &datagram)
{
    const auto [peer, length] = socketAddress(address, port);
    const int fd = ::socket(peer.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QStringLiteral("no socket");
    if (::sendto(fd, datagram.constData(), size_t(datagram.size()), 0,
                 reinterpret_cast<const sockaddr *>(&peer), length) != datagram.size()) {
        const int error = errno;
        ::close(fd);
        return QStringLiteral("not sent: ") + QString::fromLocal8Bit(::strerror(error));
    }
    pollfd readable{fd, POLLIN, 0};
    QString outcome = QStringLiteral("no answer in 2 s");
    if (::poll(&readable, 1, 2000) == 1) {
        char buffer[512];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        outcome = got >= 0 ? QString::fromLatin1(QByteArray(buffer, int(got)))
                           : QStringLiteral("refused: ") + QString::fromLocal8Bit(::strerror(errno));
    }
    ::close(fd);
    return outcome;
}

} // namespace

TestNetwork::TestNetwork() : _prefix(QStringLiteral("lumiva-%1-").arg(::getpid()))
{
    const QString client = name(Space::client), far = name(Space::far), host = name(Space::host);
    for (const QString &space : {client, far, host}) {
        if (!_run({QStringLiteral("netns"), QStringLiteral("add"), space}))
            return;
        const bool routes = space == far;
        for (const char *setting :
             {"net.ipv6.conf.default.accept_dad=0", "net.ipv6.conf.all.accept_dad=0",
              routes ? "net.ipv4.ip_forward=1" : "net.ipv4.ip_forward=0",
              routes ? "net.ipv6.conf.all.forwarding=1" : "net.ipv6.conf.all.forwarding=0"}) {
            if (!_run({QStringLiteral("netns"), QStringLiteral("exec"), space, QStringLiteral("sysctl"),
                       QStringLiteral("-q"), QStringLiteral("-w"), QLatin1String(setting)}))
                return;
        }
        if (!_run({QStringLiteral("-n"), space, QStringLiteral("link"), QStringLiteral("set"),
                   QStringLiteral("lo"), QStringLiteral("up")}))
            return;
    }
    const QList<QStringList> steps = {
        {"link", "add", "c0", "netns", client, "type", "veth", "peer", "name", "f0", "netns", far},
        {"link", "add", "f1", "netns", far, "type", "veth", "peer", "name", "h0", "netns", host},
        {"-n", client, "addr", "add", "10.44.0.2/24", "dev", "c0"},
        {"-n", far, "addr", "add", "10.44.0.1/24", "dev", "f0"},
        {"-n", far, "addr", "add", "203.0.113.1/24", "dev", "f1"},
        {"-n", host, "addr", "add", "203.0.113.80/24", "dev", "h0"},
        {"-n", client, "link", "set", "c0", "up"},
        {"-n", far, "link", "set", "f0", "up"},
        {"-n", far, "link", "set", "f1", "up"},
        {"-n", host, "link", "set", "h0", "up"},
        {"-n", client, "addr", "add", "2001:db8:44::2/64", "dev", "c0"},
        {"-n", far, "addr", "add", "2001:db8:44::1/64", "dev", "f0"},
        {"-n", far, "addr", "add", "2001:db8:80::1/64", "dev", "f1"},
        {"-n", host, "addr", "add", "2001:db8:80::80/64", "dev", "h0"},
        {"-n", client, "route", "add", "default", "via", "10.44.0.1"},
        {"-n", client, "-6", "route", "add", "default", "via", "2001:db8:44::1"},
        {"-n", host, "route", "add", "10.44.0.0/24", "via", "203.0.113.1"},
        // The public resolvers sing-box's documents name live on the test host.
        {"-n", host, "addr", "add", "8.8.8.8/32", "dev", "h0"},
        {"-n", far, "route", "add", "8.8.8.8/32", "via", "203.0.113.80"},
        {"-n", host, "-6", "route", "add", "2001:db8:44::/64", "via", "2001:db8:80::1"},
    };
    for (const QStringList &step : steps) {
        if (!_run(step))
            return;
    }
}

TestNetwork::~TestNetwork()
{
    for (const Space space : {Space::client, Space::far, Space::host}) {
        for (const qint64 pid : processes(space))
            ::kill(pid_t(pid), SIGKILL);
        QProcess::execute(QStringLiteral("ip"),
                          {QStringLiteral("netns"), QStringLiteral("del"), name(space)});
    }
}

QString TestNetwork::name(Space space) const
{
    switch (space) {
    case Space::client: return _prefix + QStringLiteral("client");
    case Space::far: return _prefix + QStringLiteral("far");
    case Space::host: return _prefix + QStringLiteral("host");
    }
    return {};
}

bool TestNetwork::_run(const QStringList &arguments)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    if (ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0)
        return true;
    _error = QStringLiteral("ip %1: %2")
                 .arg(arguments.join(u' '), QString::fromLocal8Bit(ip.readAllStandardError()));
    return false;
}

void TestNetwork::start(QProcess &process, Space space, const QString &program,
                        const QStringList &arguments) const
{
    process.start(QStringLiteral("ip"),
                  QStringList{QStringLiteral("netns"), QStringLiteral("exec"), name(space), program} +
                      arguments);
}

void TestNetwork::inside(Space space, const std::function<void()> &work) const
{
    const QString home = QStringLiteral("/proc/%1/task/%2/ns/net").arg(::getpid()).arg(::gettid());
    const int back = ::open(QFile::encodeName(home).constData(), O_RDONLY | O_CLOEXEC);
    if (back < 0 || !enter(QStringLiteral("/run/netns/") + name(space)))
        qFatal("cannot enter the network namespace %s", qPrintable(name(space)));
    work();
    if (::setns(back, CLONE_NEWNET) != 0)
        qFatal("cannot return from the network namespace %s", qPrintable(name(space)));
    ::close(back);
}

namespace {

// `work` on a thread of its own inside the namespace at `where`, while the calling thread's
// event loop runs on.
QString insideOnAThread(const QString &where, std::function<QString()> work)
{
    std::future<QString> answer = std::async(std::launch::async, [where, work] {
        return enter(where) ? work() : QStringLiteral("cannot enter ") + where;
    });
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(10);
    return answer.get();
}

} // namespace

QString TestNetwork::fetch(Space space, const QString &address, quint16 port, const QByteArray &path) const
{
    return insideOnAThread(QStringLiteral("/run/netns/") + name(space),
                           [address, port, path] { return blockingFetch(address, port, path); });
}

QString TestNetwork::ask(Space space, const QString &address, quint16 port, const QByteArray &datagram) const
{
    return insideOnAThread(QStringLiteral("/run/netns/") + name(space),
                           [address, port, datagram] { return blockingAsk(address, port, datagram); });
}

QString TestNetwork::clientRouting() const
{
    QString routing;
    for (const QStringList &show :
         QList<QStringList>{{"-4", "rule"}, {"-6", "rule"}, {"route", "show", "table", "all"}}) {
        QProcess ip;
        ip.start(QStringLiteral("ip"), QStringList{QStringLiteral("-n"), name(Space::client)} + show);
        ip.waitForFinished(10000);
        routing += QString::fromLocal8Bit(ip.readAllStandardOutput());
    }
    return routing;
}

QString TestNetwork::clientFirewall() const
{
    QProcess nft;
    start(nft, Space::client, QStringLiteral("nft"), {QStringLiteral("list"), QStringLiteral("ruleset")});
    nft.waitForFinished(10000);
    return QString::fromLocal8Bit(nft.readAllStandardOutput());
}

QList<qint64> TestNetwork::processes(Space space) const
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("pids"), name(space)});
    ip.waitForFinished(10000);
    QList<qint64> pids;
    for (const QByteArray &line : ip.readAllStandardOutput().split('\n')) {
        bool number = false;
        const qint64 pid = line.trimmed().toLongLong(&number);
        if (number)
            pids << pid;
    }
    return pids;
}
