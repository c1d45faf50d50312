// The machine's sleep, wake and network changes as SystemEvents tells them on Linux: logind
// and NetworkManager of the test's own on a private bus that is this process's system bus
// (DBUS_SYSTEM_BUS_ADDRESS), heard through logind's PrepareForSleep and Qt's own
// NetworkManager backend, and told in bursts on the virtual clock.
#include "fake_logind.h"
#include "fake_network_manager.h"
#include "platform/logind_sleep.h"
#include "private_bus.h"
#include "services/system_events.h"
#include "signal_recorder.h"
#include "virtual_clock.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QNetworkInformation>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;

class SystemEventsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("needs dbus-daemon");
        _bus = std::make_unique<PrivateBus>();
        QVERIFY(!_bus->address().isEmpty());
        // Read at the first use of the system bus in this process, by the code under test and
        // Qt's NetworkManager backend alike: before either runs.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", _bus->address().toUtf8());
        _logind = std::make_unique<FakeLogind>(_bus->connection());
        QVERIFY(_logind->registered());
        _networkManager = std::make_unique<FakeNetworkManager>(_bus->connection());
        QVERIFY(_networkManager->registered());
        // What reaches this process of logind's signals, counted beside SystemEvents' own
        // listener: once this has a signal, SystemEvents has had it too.
        _heard = new SignalRecorder([this] { ++_sleepSignals; }, this);
        QVERIFY(QDBusConnection::systemBus().connect(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), _heard,
            SLOT(record())));
    }

    void cleanupTestCase()
    {
        _networkManager.reset();
        _logind.reset();
        _bus.reset();
    }

    // Each wake is told once, however many times it is heard; a wake after a new sleep is a
    // new one, and so is one heard after the window without a sleep heard between.
    void everyWakeIsToldOnce()
    {
        VirtualClock clock;
        SystemEvents events(clock);
        QSignalSpy resumed(&events, &SystemEvents::resumed);

        QTest::ignoreMessage(QtInfoMsg, "the machine woke");
        _sleepAndWake({true, false, false});
        QCOMPARE(resumed.count(), 1);

        clock.advance(1s);
        QTest::ignoreMessage(QtInfoMsg, "the machine woke");
        _sleepAndWake({true, false});
        QCOMPARE(resumed.count(), 2);

        clock.advance(SystemEvents::wakeWindow - 1ms);
        _sleepAndWake({false});
        QCOMPARE(resumed.count(), 2);
        clock.advance(1ms);
        QTest::ignoreMessage(QtInfoMsg, "the machine woke");
        _sleepAndWake({false});
        QCOMPARE(resumed.count(), 3);
    }

    // A move from Wi-Fi to a cable, with the connection dropping between, is told at once,
    // then once more at the end of the window, since it went on changing; nothing after. A
    // change once the window has passed is told at once again.
    void aFlappingNetworkIsToldAtMostOnceAWindow()
    {
        VirtualClock clock;
        SystemEvents events(clock);
        QSignalSpy changed(&events, &SystemEvents::networkChanged);
        const QNetworkInformation *information = QNetworkInformation::instance();
        QVERIFY(information);
        QCOMPARE(information->backendName(), QStringLiteral("networkmanager"));
        QCOMPARE(information->transportMedium(), QNetworkInformation::TransportMedium::WiFi);

        const QRegularExpression told(QStringLiteral("^the network changed: "));
        QTest::ignoreMessage(QtInfoMsg, told);
        _networkManager->setState(FakeNetworkManager::disconnected);
        _networkManager->setPrimary(FakeNetworkManager::Medium::ethernet);
        _networkManager->setState(FakeNetworkManager::online);
        QVERIFY(QTest::qWaitFor([&] {
            return information->transportMedium() == QNetworkInformation::TransportMedium::Ethernet &&
                   information->reachability() == QNetworkInformation::Reachability::Online;
        }));
        VirtualClock::settle();
        QCOMPARE(changed.count(), 1);

        clock.advance(SystemEvents::networkWindow - 1ms);
        QCOMPARE(changed.count(), 1);
        QTest::ignoreMessage(QtInfoMsg, told);
        clock.advance(1ms);
        QCOMPARE(changed.count(), 2);
        clock.advance(SystemEvents::networkWindow * 3);
        QCOMPARE(changed.count(), 2);

        QTest::ignoreMessage(QtInfoMsg, told);
        _networkManager->setPrimary(FakeNetworkManager::Medium::wifi);
        QVERIFY(QTest::qWaitFor([&] { return changed.count() == 3; }));
    }

    // Without a system bus, or with no logind on it, the sleep and wake go unnoticed, and the
    // log says why.
    void withoutLogindSaysSo_data()
    {
        QTest::addColumn<bool>("busThere");
        QTest::addColumn<QString>("said");
        QTest::newRow("no system bus") << false << QStringLiteral("no system bus to hear logind on \\(.+\\)");
        QTest::newRow("no logind on it")
            << true
            << QStringLiteral("logind is not on the system bus \\(no owner of org\\.freedesktop\\.login1\\)");
    }

    void withoutLogindSaysSo()
    {
        QFETCH(bool, busThere);
        QFETCH(QString, said);
        const QString logind = QStringLiteral("org.freedesktop.login1");
        QDBusConnection fakes = _bus->connection();
        if (busThere)
            QVERIFY(fakes.unregisterService(logind));
        const auto back = qScopeGuard([&] {
            if (busThere)
                fakes.registerService(logind);
        });
        const QDBusConnection bus =
            busThere ? QDBusConnection::systemBus()
                     : QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"),
                                                     QStringLiteral("no-bus"));
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(QStringLiteral("^%1: the machine's sleep and wake go "
                                                               "unnoticed$")
                                                    .arg(said)));
        LogindSleep sleep(bus);
        _roundTrip();
        QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
    }

private:
    // Sends PrepareForSleep with each of `starts` and returns once this process has had them all.
    void _sleepAndWake(std::initializer_list<bool> starts)
    {
        const int expected = _sleepSignals + int(starts.size());
        for (const bool start : starts)
            emit _logind->PrepareForSleep(start);
        QVERIFY(QTest::qWaitFor([&] { return _sleepSignals == expected; }));
        VirtualClock::settle();
    }

    // Returns once a call on the system bus made now has its answer: any made before has had its
    // own by then.
    static void _roundTrip()
    {
        QDBusPendingCallWatcher call(QDBusConnection::systemBus().asyncCall(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"))));
        bool answered = false;
        QObject::connect(&call, &QDBusPendingCallWatcher::finished, [&answered] { answered = true; });
        QVERIFY(QTest::qWaitFor([&answered] { return answered; }));
    }

    std::unique_ptr<PrivateBus> _bus;
    std::unique_ptr<FakeLogind> _logind;
    std::unique_ptr<FakeNetworkManager> _networkManager;
    SignalRecorder *_heard = nullptr;
    int _sleepSignals = 0;
};

QTEST_GUILESS_MAIN(SystemEventsTest)
#include "system_events_test.moc"
