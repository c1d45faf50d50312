#include "system_events_windows_test.h"

#include "platform/network_identity.h"
#include "platform/power_broadcasts.h"
#include "services/system_events.h"
#include "virtual_clock.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <windows.h>

namespace {

// Power events as Windows broadcasts them, to every top-level window, from a thread of their
// own: each send waits until the event loop of the test's thread has delivered it.
class Broadcaster : public QThread {
public:
    explicit Broadcaster(std::initializer_list<WPARAM> events) : _events(events) {}

private:
    void run() override
    {
        for (const WPARAM event : _events)
            SendMessageTimeoutW(HWND_BROADCAST, WM_POWERBROADCAST, event, 0, SMTO_ABORTIFHUNG, 10000,
                                nullptr);
    }

    QList<WPARAM> _events;
};

} // namespace

// A person waking the machine gives PBT_APMRESUMEAUTOMATIC and then PBT_APMRESUMESUSPEND.
void SystemEventsWindowsTest::oneWakeBroadcastTwiceIsOneResumed()
{
    VirtualClock clock;
    SystemEvents events(clock);
    QSignalSpy resumed(&events, &SystemEvents::resumed);
    QVERIFY2(FindWindowW(PowerBroadcasts::windowClass, nullptr),
             "no hidden window to hear the broadcasts on");
    QTest::ignoreMessage(QtInfoMsg, "the machine woke");
    Broadcaster sender({PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND});
    sender.start();
    QVERIFY(QTest::qWaitFor([&] { return sender.isFinished(); }, 40000)); // beyond the sends' own time-outs
    QVERIFY2(!resumed.isEmpty(), "the broadcasts did not reach the hidden window");
    QCOMPARE(resumed.count(), 1);
}

// The default route the host's table has, through the interface it names; LUMIVA_NETWORK_GATEWAY
// gives the gateway the Linux side sees.
void SystemEventsWindowsTest::theNetworkIsTheDefaultRoutes()
{
    const QString gateway = qEnvironmentVariable("LUMIVA_NETWORK_GATEWAY");
    const std::optional<QString> network = network_identity::current();
    qInfo().noquote() << "network identity:" << network.value_or(QStringLiteral("none"));
    if (gateway.isEmpty())
        QSKIP("the host names no default route to compare with");
    QVERIFY(network);
    QVERIFY2(network->startsWith(gateway + QStringLiteral(" via ")), qPrintable(*network));
}

QTEST_GUILESS_MAIN(SystemEventsWindowsTest)
