#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <chrono>

class Clock;

// Whether the tunnel's exit answers: one DNS question to a public resolver (8.8.8.8), which
// the tunnel's routes carry through the proxy and out of the exit (and
// which the guard would drop outside it). The name is a fresh random label under
// ".invalid", so no cache on the way can answer it and no one's domain is asked; an answer of
// any kind from the resolver ("no such name" included) proves the whole path. A connection
// alone would prove nothing: sing-box's TUN stack accepts one before its proxy has reached
// anything. It carries nothing of the user's.
class ExitProbe {
public:
    static constexpr std::chrono::milliseconds answerTimeout{4000};

    explicit ExitProbe(Clock &clock, QHostAddress resolver = QHostAddress(QStringLiteral("8.8.8.8")),
                       quint16 port = 53);

    // True when the resolver's answer came within answerTimeout.
    QCoro::Task<bool> check();

    // The question for `label`, numbered `id`; and whether `datagram` answers question `id`
    // from a resolver that reached its upstream (any answer but "server failure" and
    // "refused", which sing-box gives itself when its proxy cannot get through).
    static QByteArray question(quint16 id, const QByteArray &label);
    static bool answers(const QByteArray &datagram, quint16 id);

private:
    Clock &_clock;
    QHostAddress _resolver;
    quint16 _port;
};
