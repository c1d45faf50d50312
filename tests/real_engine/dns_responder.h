#pragma once

#include <QHostAddress>
#include <QStringList>
#include <QUdpSocket>

// A resolver for the far side of the tunnels, listening on the test host at 8.8.8.8 (the one
// the client's probe asks): every name under ".invalid" is no
// such name, every other has the test host's address. It counts what it was asked.
class DnsResponder {
public:
    // Made inside the space it serves.
    DnsResponder();
    bool listening() const { return _socket.state() == QAbstractSocket::BoundState; }
    int questions() const { return _questions; }
    // Who asked, as seen here, each once, in the order first seen.
    const QStringList &askers() const { return _askers; }
    // While false, questions are read and left unanswered.
    void setAnswering(bool answering) { _answering = answering; }

private:
    void _answer();

    QUdpSocket _socket;
    int _questions = 0;
    QStringList _askers;
    bool _answering = true;
};
