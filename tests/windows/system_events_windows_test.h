#pragma once

#include <QObject>

// SystemEvents and network_identity on Windows, run under Wine by the Windows checks: the
// power broadcasts reach the hidden window through the event loop, and the default route is
// read from the system's table. (The class stands in a header of its own so that the Linux
// check of the Windows sources reads the test without its generated moc file.)
class SystemEventsWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void oneWakeBroadcastTwiceIsOneResumed();
    void theNetworkIsTheDefaultRoutes();
};
