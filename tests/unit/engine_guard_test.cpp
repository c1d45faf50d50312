#include "service/engine_guard.h"
#include "service/guard_intent.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using guard_rules::RuleSet;

namespace {

// A packet filter that keeps what it was given, or refuses it.
class RecordingFirewall : public FirewallGuard {
public:
    explicit RecordingFirewall(QList<RuleSet> &applied) : _applied(applied) {}
    std::optional<QString> unavailable() const override { return std::nullopt; }
    std::optional<QString> apply(const RuleSet &rules) override
    {
        if (refuse)
            return QStringLiteral("the kernel said no");
        _applied.append(rules);
        return std::nullopt;
    }
    bool holds() const override { return !_applied.isEmpty() && _applied.last().blocking; }

    bool refuse = false;

private:
    QList<RuleSet> &_applied;
};

const QList<EngineServer> servers{{QHostAddress(QStringLiteral("198.51.100.7")), 51820, true}};

} // namespace

class EngineGuardTest : public QObject {
    Q_OBJECT

    QTemporaryDir _state;
    QList<RuleSet> _applied;
    RecordingFirewall *_firewall = nullptr;

    QString _intentPath() const { return _state.filePath(QStringLiteral("guard.json")); }
    std::unique_ptr<EngineGuard> _guard()
    {
        auto firewall = std::make_unique<RecordingFirewall>(_applied);
        _firewall = firewall.get();
        return std::make_unique<EngineGuard>(std::move(firewall), _intentPath());
    }
    static void _connect(EngineGuard &guard, const QString &device)
    {
        QCOMPARE(QCoro::waitFor(guard.protect({QStringLiteral("203.0.113.9:443")})), std::nullopt);
        QCOMPARE(QCoro::waitFor(guard.admit(servers)), std::nullopt);
        guard.tunnelUp(device);
    }

private slots:
    void init()
    {
        QFile::remove(_intentPath());
        _applied.clear();
    }

    // A reconnect, a move or another engine: the engine stops and the next one starts, and
    // every rule set the kernel got in between blocks.
    void aReconnectNeverLiftsTheGuard()
    {
        const std::unique_ptr<EngineGuard> guard = _guard();
        _connect(*guard, QStringLiteral("tun0"));
        QCOMPARE(_applied.last().tunnel, QStringLiteral("tun0"));
        guard->tunnelDown();
        QCOMPARE(_applied.last().tunnel, std::nullopt);
        _connect(*guard, QStringLiteral("tun1"));
        for (const RuleSet &rules : std::as_const(_applied))
            QVERIFY(rules.blocking);
        QCOMPARE(_applied.last().tunnel, QStringLiteral("tun1"));
        QVERIFY(guard->status().holding);

        guard->release();
        QVERIFY(!_applied.last().blocking);
        QVERIFY(!guard->status().holding);
    }

    // A connect after a block: the new engine's device only, never the dead one's.
    void aConnectForgetsTheOldTunnel()
    {
        const std::unique_ptr<EngineGuard> guard = _guard();
        _connect(*guard, QStringLiteral("tun0"));
        QCOMPARE(QCoro::waitFor(guard->protect({})), std::nullopt);
        QCOMPARE(_applied.last().tunnel, std::nullopt);
        QVERIFY(_applied.last().blocking);
    }

    void lockdownOutlivesTheDisconnectUntilTheWayOut()
    {
        const std::unique_ptr<EngineGuard> guard = _guard();
        QSignalSpy told(guard.get(), &EngineGuard::statusChanged);
        QCOMPARE(guard->configure(false, true), std::nullopt);
        _connect(*guard, QStringLiteral("tun0"));
        guard->release();
        QVERIFY(_applied.last().blocking);
        // Disconnected, the engine's server is no way out.
        const guard_rules::Destination engineServer{servers.first().address, 51820,
                                                    guard_rules::Protocol::udp};
        QVERIFY(!_applied.last().allowed.contains(engineServer));
        QVERIFY(guard->status().lockdown);

        guard->unblock();
        QVERIFY(!_applied.last().blocking);
        QCOMPARE(guard->status(), (GuardStatus{true, false, false, false}));
        QCOMPARE(told.last().first().value<GuardStatus>(), guard->status());
    }

    // What a restarted service finds: the user's wish for protection holds again only in
    // the boot it was made in; lockdown in any.
    void aRestartedServiceTakesTheIntentOver_data()
    {
        QTest::addColumn<bool>("lockdown");
        QTest::addColumn<bool>("sameBoot");
        QTest::addColumn<bool>("holds");
        QTest::newRow("connected, the service restarted") << false << true << true;
        QTest::newRow("connected, then a reboot") << false << false << false;
        QTest::newRow("lockdown, then a reboot") << true << false << true;
    }
    void aRestartedServiceTakesTheIntentOver()
    {
        QFETCH(bool, lockdown);
        QFETCH(bool, sameBoot);
        QFETCH(bool, holds);
        {
            const std::unique_ptr<EngineGuard> guard = _guard();
            QCOMPARE(guard->configure(false, lockdown), std::nullopt);
            _connect(*guard, QStringLiteral("tun0"));
        }
        if (!sameBoot) {
            QFile file(_intentPath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QJsonObject intent = QJsonDocument::fromJson(file.readAll()).object();
            file.close();
            intent[QStringLiteral("boot")] = QStringLiteral("an earlier boot");
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QJsonDocument(intent).toJson());
        }
        _applied.clear();
        const std::unique_ptr<EngineGuard> again = _guard();
        again->restore();
        QCOMPARE(_applied.size(), 1);
        QCOMPARE(_applied.last().blocking, holds);
        // The dead engine's device is never let through again.
        QCOMPARE(_applied.last().tunnel, std::nullopt);
        QCOMPARE(again->status().holding, holds);
    }

    // A guard the kernel does not take refuses the connect: no engine runs unguarded.
    void aRefusedRuleSetRefusesTheConnect()
    {
        const std::unique_ptr<EngineGuard> guard = _guard();
        _firewall->refuse = true;
        const EngineOutcome outcome = QCoro::waitFor(guard->protect({}));
        QVERIFY(outcome);
        QCOMPARE(outcome->kind, EngineFailure::Kind::noGuard);
        QCOMPARE(outcome->detail, QStringLiteral("the kernel said no"));
        QVERIFY(!guard->status().holding);
    }
};

QTEST_GUILESS_MAIN(EngineGuardTest)
#include "engine_guard_test.moc"
