#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

// Three network namespaces of the test's own, made at construction and removed with it
// (with every process still in them):
//   client  10.44.0.2/24 and 2001:db8:44::2/64 on a veth to the far end, its default routes
//           through it: the client, its sing-box and the engine service run here
//   far     10.44.0.1/24 and 2001:db8:44::1/64 toward the client (the client's local
//           network), 203.0.113.1/24 and 2001:db8:80::1/64 toward the host; it routes
//           between the two like the internet does
//   host    203.0.113.80/24 and 2001:db8:80::80/64: the test host, which sees a request
//           that crossed the tunnel come from the far end (203.0.113.1), and one that went
//           out in the clear come from the client itself (10.44.0.2)
// IPv6 addresses come without duplicate detection, so the client's routes are settled the
// moment they are made and can be compared as text.
class TestNetwork {
public:
    enum class Space { client, far, host };

    TestNetwork();
    ~TestNetwork();
    TestNetwork(const TestNetwork &) = delete;
    TestNetwork &operator=(const TestNetwork &) = delete;

    // Empty when every namespace, link and address is in place; else what failed.
    QString error() const { return _error; }
    QString name(Space space) const;

    // `program` with `arguments`, started in `space` (ip netns exec, which also gives it the
    // space's own /sys).
    void start(QProcess &process, Space space, const QString &program, const QStringList &arguments) const;
    // Runs `work` with this thread in `space`, then takes it back: sockets made meanwhile
    // (a server's listening socket) stay in `space` for good.
    void inside(Space space, const std::function<void()> &work) const;
    // A plain HTTP GET made from inside `space` on a thread of its own, while this thread's
    // event loop runs on (its servers answer): the body, or why there is none. `address`
    // may be IPv4 or IPv6.
    QString fetch(Space space, const QString &address, quint16 port, const QByteArray &path) const;
    // One UDP datagram from inside `space` (a DNS query, say): the first answer within 2 s,
    // or why there is none.
    QString ask(Space space, const QString &address, quint16 port, const QByteArray &datagram) const;

    // The client's nftables ruleset, as `nft list ruleset` prints it.
    QString clientFirewall() const;
    // The client's routing: `ip rule` for both families and `ip route show table all`.
    QString clientRouting() const;
    // The processes in `space`.
    QList<qint64> processes(Space space) const;

private:
    bool _run(const QStringList &arguments);

    QString _prefix;
    QString _error;
};
