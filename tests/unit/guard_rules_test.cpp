#include "service/guard_rules.h"

#include <QTest>

using guard_rules::Destination;
using guard_rules::GuardState;
using guard_rules::Protocol;
using guard_rules::RuleSet;

Q_DECLARE_METATYPE(GuardState)
Q_DECLARE_METATYPE(RuleSet)

namespace {

const Destination server{QHostAddress(QStringLiteral("198.51.100.7")), 51820, Protocol::udp};
const Destination server6{QHostAddress(QStringLiteral("2001:db8::7")), 443, Protocol::tcp};
const Destination subscription{QHostAddress(QStringLiteral("203.0.113.9")), 443, Protocol::tcp};
const QString tunnel = QStringLiteral("tun0");

} // namespace

// What the guard lets out, for every state the service can be in.
class GuardRulesTest : public QObject {
    Q_OBJECT

private slots:
    void rulesForEachState_data()
    {
        QTest::addColumn<GuardState>("state");
        QTest::addColumn<RuleSet>("rules");
        const QList<Destination> engine{server, server6};

        QTest::newRow("nothing wanted: no rule at all, whatever was known")
            << GuardState{false, false, true, tunnel, engine, {subscription}} << RuleSet{};
        QTest::newRow("connecting: the engine's servers and the subscription")
            << GuardState{true, false, false, std::nullopt, engine, {subscription}}
            << RuleSet{true, std::nullopt, {server, server6, subscription}, false};
        QTest::newRow("tunnel up: the subscription goes through it like the rest")
            << GuardState{true, false, false, tunnel, engine, {subscription}}
            << RuleSet{true, tunnel, engine, false};
        QTest::newRow("the engine dead: blocked, its server kept for the reconnect")
            << GuardState{true, false, true, std::nullopt, engine, {subscription}}
            << RuleSet{true, std::nullopt, {server, server6, subscription}, true};
        QTest::newRow("lockdown while disconnected: no engine's server, the client still signs in")
            << GuardState{false, true, false, std::nullopt, engine, {subscription}}
            << RuleSet{true, std::nullopt, {subscription}, false, true};
        QTest::newRow("lockdown keeps no old tunnel open")
            << GuardState{false, true, true, tunnel, engine, {}}
            << RuleSet{true, std::nullopt, {}, true, true};
        QTest::newRow("a subscription on the engine's server is let through once")
            << GuardState{true, false, false, std::nullopt, {subscription}, {subscription}}
            << RuleSet{true, std::nullopt, {subscription}, false};
    }
    void rulesForEachState()
    {
        QFETCH(GuardState, state);
        QFETCH(RuleSet, rules);
        QCOMPARE(guard_rules::rulesFor(state), rules);
    }

    // What "Разрешить локальную сеть" opens: private, link-local and unique-local ranges,
    // and not a public address.
    void theLocalNetworks()
    {
        const auto inLocal = [](const QString &address) {
            for (const auto &[network, length] : guard_rules::localNetworks())
                if (QHostAddress(address).isInSubnet(network, length))
                    return true;
            return false;
        };
        for (const char *local :
             {"10.1.2.3", "172.31.0.1", "192.168.1.1", "169.254.1.1", "fe80::1", "fd00::1"})
            QVERIFY2(inLocal(QString::fromLatin1(local)), local);
        for (const char *outside : {"172.32.0.1", "8.8.8.8", "100.64.0.1", "2001:db8::1"})
            QVERIFY2(!inLocal(QString::fromLatin1(outside)), outside);
    }
};

QTEST_GUILESS_MAIN(GuardRulesTest)
#include "guard_rules_test.moc"
