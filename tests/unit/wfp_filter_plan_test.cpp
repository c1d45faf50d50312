// The guard on Windows as the filtering engine gets it: each state of the user's wish and
// the engine, through the guard's rules, to the list of WFP filters, one line each as
// their descriptions read; and what every list must keep whatever the state.
#include "service/wfp_filter_plan.h"

#include <QTest>

using guard_rules::Destination;
using guard_rules::GuardState;
using guard_rules::Protocol;
using wfp_filter_plan::Action;
using wfp_filter_plan::Filter;
using wfp_filter_plan::Layer;

Q_DECLARE_METATYPE(GuardState)

namespace {

const Destination subscription{QHostAddress(QStringLiteral("203.0.113.10")), 443, Protocol::tcp};
const Destination wireguardServer{QHostAddress(QStringLiteral("198.51.100.7")), 51820, Protocol::udp};
const Destination vlessServer{QHostAddress(QStringLiteral("2001:db8::7")), 443, Protocol::tcp};

// The lines as persistent filters read, after the layer, the action and the weight.
QStringList withFlag(QStringList lines, bool persistent)
{
    if (persistent) {
        for (QString &line : lines) {
            QStringList words = line.split(u' ');
            words.insert(4, QStringLiteral("persistent"));
            line = words.join(u' ');
        }
    }
    return lines;
}

QStringList loopback(bool persistent)
{
    return withFlag({"connect v4 permit w15 loopback", "connect v6 permit w15 loopback",
                     "accept v4 permit w15 loopback", "accept v6 permit w15 loopback"},
                    persistent);
}

QStringList network(bool persistent)
{
    return withFlag({"connect v4 permit w15 udp local port 68 remote port 67",
                     "accept v4 permit w15 udp local port 68 remote port 67",
                     "connect v6 permit w15 udp local port 546 remote port 547",
                     "accept v6 permit w15 udp local port 546 remote port 547",
                     "connect v6 permit w15 icmpv6 type 133", "connect v6 permit w15 icmpv6 type 135",
                     "connect v6 permit w15 icmpv6 type 136", "connect v6 permit w15 icmpv6 type 131",
                     "connect v6 permit w15 icmpv6 type 143", "accept v6 permit w15 icmpv6 type 134",
                     "accept v6 permit w15 icmpv6 type 135", "accept v6 permit w15 icmpv6 type 136",
                     "accept v6 permit w15 icmpv6 type 137", "accept v6 permit w15 icmpv6 type 130"},
                    persistent);
}

QStringList blocks(bool persistent)
{
    return withFlag(
        {"connect v4 block w0", "connect v6 block w0", "accept v4 block w0", "accept v6 block w0"},
        persistent);
}

// The tunnel's filters persist never: another adapter may carry its LUID after a restart.
const QStringList tunnel{"connect v4 permit w15 via LumivaTun", "connect v6 permit w15 via LumivaTun",
                         "accept v4 permit w15 via LumivaTun", "accept v6 permit w15 via LumivaTun"};

QStringList describeAll(const QList<Filter> &filters)
{
    QStringList lines;
    for (const Filter &filter : filters)
        lines << wfp_filter_plan::describe(filter);
    return lines;
}

// Every state in which the guard blocks.
QList<GuardState> everyBlockingState()
{
    QList<GuardState> states;
    for (const bool protecting : {false, true}) {
        for (const bool lockdown : {false, true}) {
            if (!protecting && !lockdown)
                continue;
            for (const bool allowLan : {false, true}) {
                for (const std::optional<QString> &device :
                     {std::optional<QString>(), std::optional<QString>("tun0")})
                    states.append({protecting,
                                   lockdown,
                                   allowLan,
                                   device,
                                   {wireguardServer, vlessServer},
                                   {subscription}});
            }
        }
    }
    return states;
}

} // namespace

class WfpFilterPlanTest : public QObject {
    Q_OBJECT

private slots:
    void filters_data()
    {
        QTest::addColumn<GuardState>("state");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("nothing wanted: no filter at all")
            << GuardState{false, false, true, {}, {wireguardServer}, {subscription}} << QStringList();
        QTest::newRow("lockdown while disconnected: the subscription alone, all kept across a restart")
            << GuardState{false, true, false, {}, {wireguardServer}, {subscription}}
            << loopback(true) + network(true) +
                   withFlag({"connect v4 permit w15 tcp remote 203.0.113.10/32 remote port 443"}, true) +
                   blocks(true);
        QTest::newRow("connecting: the engine's servers and the subscription, for this boot")
            << GuardState{true, false, false, {}, {wireguardServer, vlessServer}, {subscription}}
            << loopback(false) + network(false) +
                   QStringList{"connect v4 permit w15 udp remote 198.51.100.7/32 remote port 51820",
                               "connect v6 permit w15 tcp remote 2001:db8::7/128 remote port 443",
                               "connect v4 permit w15 tcp remote 203.0.113.10/32 remote port 443"} +
                   blocks(false);
        QTest::newRow("connected: the tunnel, and the subscription through it only")
            << GuardState{true, false, false, QStringLiteral("LumivaTun"), {wireguardServer}, {subscription}}
            << loopback(false) + tunnel + network(false) +
                   QStringList{"connect v4 permit w15 udp remote 198.51.100.7/32 remote port 51820"} +
                   blocks(false);
        QTest::newRow("connected under lockdown: kept across a restart but for the tunnel")
            << GuardState{true, true, false, QStringLiteral("LumivaTun"), {wireguardServer}, {subscription}}
            << loopback(true) + tunnel + network(true) +
                   withFlag({"connect v4 permit w15 udp remote 198.51.100.7/32 remote port 51820"}, true) +
                   blocks(true);
        QTest::newRow("local network allowed: each range both ways")
            << GuardState{true, false, true, QStringLiteral("LumivaTun"), {}, {}}
            << loopback(false) + tunnel + network(false) +
                   QStringList{"connect v4 permit w15 remote 10.0.0.0/8",
                               "accept v4 permit w15 remote 10.0.0.0/8",
                               "connect v4 permit w15 remote 172.16.0.0/12",
                               "accept v4 permit w15 remote 172.16.0.0/12",
                               "connect v4 permit w15 remote 192.168.0.0/16",
                               "accept v4 permit w15 remote 192.168.0.0/16",
                               "connect v4 permit w15 remote 169.254.0.0/16",
                               "accept v4 permit w15 remote 169.254.0.0/16",
                               "connect v6 permit w15 remote fe80::/10",
                               "accept v6 permit w15 remote fe80::/10",
                               "connect v6 permit w15 remote fc00::/7",
                               "accept v6 permit w15 remote fc00::/7"} +
                   blocks(false);
    }

    void filters()
    {
        QFETCH(GuardState, state);
        QFETCH(QStringList, expected);
        QCOMPARE(describeAll(wfp_filter_plan::filtersFor(guard_rules::rulesFor(state))), expected);
    }

    // Whatever the state: while the guard blocks, each of the four layers has exactly one
    // block, unconditional and under every permit of the sublayer, so that nothing but what a
    // permit names gets through; a permit names something, never everything.
    void everyLayerClosedBelowItsPermits()
    {
        for (const GuardState &state : everyBlockingState()) {
            const QList<Filter> filters = wfp_filter_plan::filtersFor(guard_rules::rulesFor(state));
            QVERIFY(!filters.isEmpty());
            for (const Layer layer : {Layer::connectV4, Layer::connectV6, Layer::acceptV4, Layer::acceptV6}) {
                QList<Filter> onLayer;
                std::copy_if(filters.cbegin(), filters.cend(), std::back_inserter(onLayer),
                             [layer](const Filter &filter) { return filter.layer == layer; });
                const auto block = std::find_if(onLayer.cbegin(), onLayer.cend(), [](const Filter &filter) {
                    return filter.action == Action::block;
                });
                QVERIFY(block != onLayer.cend());
                QCOMPARE(std::count_if(onLayer.cbegin(), onLayer.cend(),
                                       [](const Filter &filter) { return filter.action == Action::block; }),
                         1);
                Filter unconditional;
                unconditional.layer = block->layer;
                unconditional.persistent = block->persistent;
                QCOMPARE(*block, unconditional);
                for (const Filter &filter : onLayer) {
                    if (filter.action == Action::permit) {
                        QVERIFY(filter.weight > block->weight);
                        QVERIFY(filter.loopback || filter.localInterface || filter.remote || filter.protocol);
                    }
                }
            }
        }
    }

    // Only a lockdown's filters outlive a restart, all of them but the tunnel's.
    void onlyLockdownOutlivesARestart()
    {
        for (const GuardState &state : everyBlockingState()) {
            for (const Filter &filter : wfp_filter_plan::filtersFor(guard_rules::rulesFor(state)))
                QCOMPARE(filter.persistent, state.lockdown && !filter.localInterface);
        }
    }
};

QTEST_GUILESS_MAIN(WfpFilterPlanTest)
#include "wfp_filter_plan_test.moc"
