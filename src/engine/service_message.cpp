#include "engine/service_message.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QtEndian>

QString service_message::defaultAddress()
{
#ifdef Q_OS_WIN
    return QStringLiteral("LumivaVPN");
#else
    return QStringLiteral("/run/lumiva-vpn/engine.sock");
#endif
}

std::optional<QByteArray> service_message::encode(const QJsonObject &message)
{
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    if (body.size() + headerBytes > maxBytes)
        return std::nullopt;
    QByteArray framed(headerBytes, Qt::Uninitialized);
    qToBigEndian(quint32(body.size()), framed.data());
    return framed + body;
}

ServiceMessageReader::Read ServiceMessageReader::append(const QByteArray &bytes)
{
    Read read;
    if (_failed)
        return read;
    _pending += bytes;
    qsizetype from = 0;
    while (_pending.size() - from >= service_message::headerBytes) {
        const quint32 length = qFromBigEndian<quint32>(_pending.constData() + from);
        // Told before the body arrives, so a peer cannot make the reader hold more.
        if (length == 0 || length > quint32(service_message::maxBytes - service_message::headerBytes)) {
            read.fault = QStringLiteral("a message of %1 bytes (at most %2)")
                             .arg(length)
                             .arg(service_message::maxBytes - service_message::headerBytes);
            break;
        }
        if (_pending.size() - from - service_message::headerBytes < qsizetype(length))
            break;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(
            _pending.mid(from + service_message::headerBytes, qsizetype(length)), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            read.fault = error.error != QJsonParseError::NoError
                             ? QStringLiteral("a message that is no JSON: ") + error.errorString()
                             : QStringLiteral("a message that is no JSON object");
            break;
        }
        read.messages.push_back(document.object());
        from += service_message::headerBytes + qsizetype(length);
    }
    if (read.fault) {
        _failed = true;
        _pending.clear();
        return read;
    }
    _pending.remove(0, from);
    return read;
}

std::optional<QString> ServiceMessageReader::finish() const
{
    if (_failed || _pending.isEmpty())
        return std::nullopt;
    return QStringLiteral("a message cut off after %1 bytes").arg(_pending.size());
}
