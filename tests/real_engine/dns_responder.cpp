#include "dns_responder.h"

#include <QNetworkDatagram>

namespace {

// The question's name in dotted form, and where its type begins; none when it is not one.
std::optional<std::pair<QByteArray, int>> questionName(const QByteArray &datagram)
{
    QByteArray name;
    int at = 12;
    while (at < datagram.size()) {
        const int length = quint8(datagram.at(at));
        if (length == 0)
            return std::pair{name, at + 1};
        if (length > 63 || at + 1 + length > datagram.size())
            return std::nullopt;
        name += (name.isEmpty() ? QByteArray() : QByteArray(".")) + datagram.mid(at + 1, length);
        at += 1 + length;
    }
    return std::nullopt;
}

} // namespace

DnsResponder::DnsResponder()
{
    _socket.bind(QHostAddress(QStringLiteral("8.8.8.8")), 53);
    QObject::connect(&_socket, &QUdpSocket::readyRead, &_socket, [this] { _answer(); });
}

void DnsResponder::_answer()
{
    while (_socket.hasPendingDatagrams()) {
        const QNetworkDatagram asked = _socket.receiveDatagram(512);
        const QByteArray question = asked.data();
        const std::optional<std::pair<QByteArray, int>> name = questionName(question);
        if (question.size() < 12 || !name || name->second + 4 > question.size())
            continue;
        ++_questions;
        if (const QString asker = QHostAddress(asked.senderAddress().toIPv4Address()).toString();
            !_askers.contains(asker))
            _askers << asker;
        if (!_answering)
            continue;
        const bool none = name->first.endsWith(".invalid");
        QByteArray answer = question.left(name->second + 4); // the header and the question
        answer[2] = char(0x81);                              // an answer, recursion desired
        answer[3] = char(none ? 0x83 : 0x80);                // recursion available; NXDOMAIN or none
        answer[6] = 0;
        answer[7] = char(none ? 0 : 1);
        for (int count = 8; count < 12; ++count) // nothing else: an OPT record asked for is not echoed
            answer[count] = 0;
        if (!none)
            answer.append("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04\xcb\x00\x71\x50",
                          16); // 203.0.113.80
        _socket.writeDatagram(asked.makeReply(answer));
    }
}
