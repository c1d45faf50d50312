#include "services/exit_probe.h"

#include "support/clock.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QUdpSocket>

using namespace std::chrono_literals;

namespace {

constexpr char serverFailure = 2;
constexpr char refused = 5;

QByteArray randomLabel()
{
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QByteArray label(16, '0');
    for (char &c : label)
        c = digits[QRandomGenerator::global()->bounded(36)];
    return label;
}

// The probe's frame waits here until a datagram or the time-out wakes it.
struct Pause {
    std::coroutine_handle<> *waiting;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { *waiting = handle; }
    void await_resume() const noexcept {}
};

} // namespace

ExitProbe::ExitProbe(Clock &clock, QHostAddress resolver, quint16 port)
    : _clock(clock),
      _resolver(std::move(resolver)),
      _port(port)
{
}

QByteArray ExitProbe::question(quint16 id, const QByteArray &label)
{
    QByteArray datagram;
    datagram.append(char(id >> 8)).append(char(id & 0xff));
    datagram.append("\x01\x00", 2);                         // a standard query, recursion desired
    datagram.append("\x00\x01\x00\x00\x00\x00\x00\x00", 8); // one question, nothing else
    datagram.append(char(label.size())).append(label);
    datagram.append("\x07invalid\x00", 9);
    datagram.append("\x00\x01\x00\x01", 4); // A, IN
    return datagram;
}

bool ExitProbe::answers(const QByteArray &datagram, quint16 id)
{
    if (datagram.size() < 12)
        return false;
    const auto byte = [&datagram](int at) { return quint8(datagram.at(at)); };
    const bool isAnswer = (byte(2) & 0x80) != 0;
    const char code = char(byte(3) & 0x0f);
    return quint16(byte(0) << 8 | byte(1)) == id && isAnswer && code != serverFailure && code != refused;
}

QCoro::Task<bool> ExitProbe::check()
{
    QUdpSocket socket;
    const auto id = quint16(QRandomGenerator::global()->bounded(1 << 16));
    if (socket.writeDatagram(question(id, randomLabel()), _resolver, _port) < 0)
        co_return false;
    std::coroutine_handle<> waiting;
    bool timedOut = false;
    const auto wake = [&waiting] {
        if (waiting)
            std::exchange(waiting, {}).resume();
    };
    // Queued: the frame owns the socket, so it never goes on inside the socket's own signal.
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, wake, Qt::QueuedConnection);
    _clock.singleShot(answerTimeout, &socket, [&timedOut, wake] {
        timedOut = true;
        wake();
    });
    for (;;) {
        while (socket.hasPendingDatagrams()) {
            if (answers(socket.receiveDatagram(512).data(), id))
                co_return true;
        }
        if (timedOut)
            co_return false;
        Pause pause{&waiting};
        co_await pause;
    }
}
