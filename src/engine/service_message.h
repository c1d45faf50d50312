#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

// The messages between the client and lumiva-vpn-service, both ways: a JSON object after
// its length in 4 bytes, big-endian, at most 64 KiB in all. The client's first message is
// {"type":"hello","version":N}; a message of any other shape closes the connection.
namespace service_message {

// 3: "stop" ends the engine and keeps the guard; "disconnect" is the user's word.
constexpr int protocolVersion = 3;
constexpr qsizetype maxBytes = 64 * 1024;
constexpr qsizetype headerBytes = 4;

// Where the service listens unless told otherwise: a socket path on Linux, a pipe name
// (\\.\pipe\LumivaVPN) on Windows, in QLocalSocket's terms.
QString defaultAddress();

// The framed message; none when it would be longer than maxBytes.
std::optional<QByteArray> encode(const QJsonObject &message);

} // namespace service_message

// Cuts a byte stream into messages. The first fault ends the stream: nothing after it
// is read, since where the next message begins is no longer known.
class ServiceMessageReader {
public:
    struct Read {
        std::vector<QJsonObject> messages;
        std::optional<QString> fault; // why the stream ends here
    };

    // The messages that `bytes` complete, in order.
    Read append(const QByteArray &bytes);
    // The stream has ended: a message begun and not finished is a fault.
    std::optional<QString> finish() const;

private:
    QByteArray _pending;
    bool _failed = false;
};
