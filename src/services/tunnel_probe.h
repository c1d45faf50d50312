#pragma once

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QUrl>

class Clock;

// Asks whether traffic flows through the tunnel: one HEAD request for "/" on the service's
// own subscription host, which the client's traffic reaches through sing-box's TUN device
// like everyone else's. It carries no key, cookie or other data of the user's; any HTTP
// answer, whatever its status, shows that bytes went there and back. A TCP connect alone
// would prove nothing: sing-box's TUN stack accepts connections before its proxy has
// reached anything.
class TunnelProbe {
public:
    // `serviceAddress`: any address on the service's host; only its scheme, host and port count.
    TunnelProbe(Clock &clock, const QUrl &serviceAddress);

    // True when an answer came within 5 s.
    QCoro::Task<bool> check();

private:
    Clock &_clock;
    QUrl _target;
    QNetworkAccessManager _network;
};
