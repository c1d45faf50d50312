// Which network the machine is on, read from route tables written as the kernel writes
// /proc/net/route and /proc/net/ipv6_route (the lines below are copied from real machines
// and network namespaces, sing-box's policy table among them).
#include "platform/network_identity.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Feeds the route reader hand-built IPv4 and IPv6 tables and checks which network it names. The
// helpers write single default-route lines, and current_data() joins them with the fixed lines
// into whole tables, each row with the expected text. Qt Test runs current() once per row: it
// writes the tables into a fresh temporary directory, passes that directory to
// network_identity::current() and compares the answer. Nothing is read from the machine's own
// tables by the fixture, and no row depends on another.
const QByteArray ipv4Header =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// The subnet's own route and loopback's, which every table has beside its default routes.
const QByteArray ipv4Subnet = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
// Prefix lengths are hexadecimal here: 40 is the link-local /64 and 80 is loopback's /128, so
// neither line is a default route.
const QByteArray ipv6Local =
    "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 00000100 00000002 00000000 00000001     eth0\n"
    "00000000000000000000000000000001 80 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 00000000 00000011 00000000 80200001       lo\n";
// The kernel's own unreachable default route of every table, on lo.
const QByteArray ipv6Rejecting =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";

QByteArray ipv4Default(const char *device, const char *gateway, int metric, const char *flags = "0003")
{
    // Destination and mask both zero make this a default route. The metric is written in decimal,
    // unlike the IPv6 table's.
    return QByteArray(device) + "\t00000000\t" + gateway + '\t' + flags + "\t0\t0\t" +
           QByteArray::number(metric) + "\t00000000\t0\t0\t0\n";
}

// The next hop is 32 hexadecimal digits in reading order, not reversed as in IPv4. The metric is
// hexadecimal too, so "00000400" is 1024.
QByteArray ipv6Default(const char *device, const char *nextHop, const char *metric)
{
    // The flags follow from the next hop: all zeros gives 00000001, up without a gateway, and
    // anything else 00000003, up with one.
    return QByteArray("00000000000000000000000000000000 00 00000000000000000000000000000000 00 ") + nextHop +
           ' ' + metric + " 00000001 00000000 " +
           (QByteArray(nextHop) == QByteArray(32, '0') ? "00000001" : "00000003") + ' ' +
           QByteArray(device).rightJustified(8) + '\n';
}

const char *noHop = "00000000000000000000000000000000";

} // namespace

class NetworkIdentityTest : public QObject {
    Q_OBJECT

private slots:
    void current_data()
    {
        // A null table: the file is not there at all.
        QTest::addColumn<QByteArray>("ipv4");
        QTest::addColumn<QByteArray>("ipv6");
        QTest::addColumn<QString>("expected"); // empty: none

        QTest::newRow("one IPv4 default route")
            << ipv4Header + ipv4Default("eth0", "010200C0", 0) + ipv4Subnet << ipv6Local + ipv6Rejecting
            << "192.0.2.1 via eth0";
        // The winner, metric 100, stands between 600 and 20100, so taking the first or the last
        // line would fail.
        QTest::newRow("the lowest metric, wherever it is listed")
            << ipv4Header + ipv4Default("wlan0", "0101A8C0", 600) + ipv4Default("eth0", "0100000A", 100) +
                   ipv4Default("eth1", "0100100A", 20100)
            << QByteArray() << "10.0.0.1 via eth0";
        // IPv6 has metric 1 against IPv4's 600, so comparing metrics across the two tables would
        // pick eth0.
        QTest::newRow("IPv4 before IPv6, whatever their metrics")
            << ipv4Header + ipv4Default("wlan0", "0101A8C0", 600)
            << ipv6Default("eth0", "fe800000000000000000000000000001", "00000001") << "192.168.1.1 via wlan0";
        QTest::newRow("IPv6 only") << ipv4Header + ipv4Subnet
                                   << ipv6Local +
                                          ipv6Default("wlan0", "fe800000000000000000000000000001",
                                                      "00000400") +
                                          ipv6Rejecting
                                   << "fe80::1 via wlan0";
        QTest::newRow("no default route")
            << ipv4Header + ipv4Subnet << ipv6Local + ipv6Rejecting << QString();
        QTest::newRow("no tables") << QByteArray() << QByteArray() << QString();
        // sing-box's auto_route puts its default routes in table 2022, which /proc/net/route
        // does not list and /proc/net/ipv6_route does, ahead of the main table's.
        QTest::newRow("sing-box's IPv6 table beside the main one")
            << ipv4Header + ipv4Subnet
            << ipv6Default("tun0", noHop, "00000400") +
                   ipv6Default("eth0", "fd000000000000000000000000000001", "00000400")
            << "fd00::1 via eth0";
        // tun0's metric 0 would beat wlan0's 600 if the tunnel were not passed over.
        QTest::newRow("a tunnel's default route in the main table")
            << ipv4Header + ipv4Default("tun0", "00000000", 0, "0001") + ipv4Default("wlan0", "0101A8C0", 600)
            << QByteArray() << "192.168.1.1 via wlan0";
        QTest::newRow("only a tunnel's") << ipv4Header + ipv4Default("tun0", "00000000", 0, "0001")
                                         << ipv6Default("tun0", noHop, "00000400") << QString();
        // `ip route add unreachable default metric 0`, and a route whose device is down.
        QTest::newRow("a rejecting route and one not up")
            << ipv4Header + ipv4Default("*", "00000000", 0, "0201") +
                   ipv4Default("eth1", "0100100A", 50, "0002") + ipv4Default("eth0", "010200C0", 100)
            << QByteArray() << "192.0.2.1 via eth0";
        // Apart from the device name this is the same line as tun0's above, yet here it counts,
        // and the answer has no "via" part.
        QTest::newRow("a point-to-point link has no gateway")
            << ipv4Header + ipv4Default("ppp0", "00000000", 0, "0001") << QByteArray() << "ppp0";
        // Each broken route carries metric 0 or an unreadable one, so accepting it would beat
        // wlan0's 600 and change the answer.
        QTest::newRow("lines the kernel would not write")
            << ipv4Header + "eth0\t00000000\t010200C0\t0003\t0\t0\n"                // cut short
                   + ipv4Default("eth1", "0101A8CZ", 0)                             // not hexadecimal
                   + ipv4Default("eth2", "0101A8C", 0)                              // a digit short
                   + "eth3\t00000000\t0101A8C0\t0003\t0\t0\tx\t00000000\t0\t0\t0\n" // no metric
                   + "garbage\n\n" + ipv4Default("wlan0", "0101A8C0", 600)
            << QByteArray() << "192.168.1.1 via wlan0";
        QTest::newRow("an IPv6 address a digit short")
            << QByteArray()
            << QByteArray("00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                          "fe80000000000000000000000000001 00000001 00000001 00000000 00000003 eth0\n")
            << QString();
        // The first 120 characters hold the whole next hop and metric but end inside the next
        // field, losing flags and device. The second line is complete, but applies only to sources
        // in fd00::/64.
        QTest::newRow("an IPv6 line cut short or source-specific")
            << QByteArray()
            << ipv6Default("eth0", "fe800000000000000000000000000001", "00000001").left(120) + '\n' +
                   ipv6Default("eth1", "fe800000000000000000000000000001", "00000001")
                       .replace(" 00 00000000000000000000000000000000 00 ",
                                " 00 fd000000000000000000000000000000 40 ")
            << QString();
    }

    void current()
    {
        QFETCH(QByteArray, ipv4);
        QFETCH(QByteArray, ipv6);
        QFETCH(QString, expected);
        QTemporaryDir root;
        for (const auto &[name, table] : {std::pair{"route", ipv4}, std::pair{"ipv6_route", ipv6}}) {
            // Null means no file, while an empty but non-null table would still create an empty
            // one.
            if (table.isNull())
                continue;
            // The file is closed, and so flushed, at the end of each pass, before current() reads
            // the directory.
            QFile file(root.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(table);
        }
        // No network becomes an empty string, matching the rows that expect QString().
        QCOMPARE(network_identity::current(root.path()).value_or(QString()), expected);
    }
};

QTEST_GUILESS_MAIN(NetworkIdentityTest)
#include "network_identity_test.moc"
