#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>

class Clock;

// Whether the tunnel's exit answers: one DNS question sent into the tunnel, which sing-box
// catches and asks its resolver through the proxy, from the far side of the exit. The name
// is a fresh random label under ".invalid", so no cache on the way can answer it and no
// one's domain is asked; an answer of any kind from the resolver ("no such name" included)
// proves the whole path. A connection alone would prove nothing: sing-box's TUN stack
// accepts one before its proxy has reached anything. It carries nothing of the user's.
class ExitProbe {
public:
    // `into`: an address inside the tunnel's own network, where a DNS question can only go
    // through sing-box; the TUN device is 172.19.0.1/30.
    explicit ExitProbe(Clock &clock, QHostAddress into = QHostAddress(QStringLiteral("172.19.0.2")),
                       quint16 port = 53);

    // True when the resolver's answer came within 4 s.
    QCoro::Task<bool> check();

    // The question for `label`, numbered `id`; and whether `datagram` answers question `id`
    // from a resolver that reached its upstream (any answer but "server failure" and
    // "refused", which sing-box gives itself when its proxy cannot get through).
    static QByteArray question(quint16 id, const QByteArray &label);
    static bool answers(const QByteArray &datagram, quint16 id);

private:
    Clock &_clock;
    QHostAddress _into;
    quint16 _port;
};
