#include "links/wireguard_conf.h"

#include "support/text_codecs.h"

std::optional<QString> decodeWireGuardPayload(QStringView link, Base64Padding padding)
{
    const qsizetype scheme = link.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return std::nullopt;
    const qsizetype start = scheme + 3;
    const qsizetype hash = link.indexOf(QLatin1Char('#'));
    if (hash >= 1 && hash < start)
        return std::nullopt;
    QString payload = (hash >= 1 ? link.mid(start, hash - start) : link.mid(start)).toString();
    if (padding == Base64Padding::added) {
        while (payload.size() % 4 != 0)
            payload.append(QLatin1Char('='));
    }
    const std::optional<QByteArray> bytes = text_codecs::decodeBase64Strict(payload);
    if (!bytes)
        return std::nullopt;
    return text_codecs::decodeUtf8Strict(*bytes);
}

std::optional<WireGuardEntry> WireGuardEntry::read(QStringView line)
{
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0)
        return std::nullopt;
    return WireGuardEntry{line.left(equals).trimmed().toString().toLower(),
                          line.mid(equals + 1).trimmed().toString()};
}

std::optional<WireGuardEndpoint> WireGuardEndpoint::split(QStringView value)
{
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    return WireGuardEndpoint{value.left(colon).toString(), value.mid(colon + 1).toString()};
}

WireGuardConf WireGuardConf::read(QStringView text)
{
    enum class Section { other, interface, peer };
    WireGuardConf conf;
    Section section = Section::other;
    for (const QStringView rawLine : text.tokenize(QLatin1Char('\n'))) {
        const QStringView line = rawLine.trimmed(); // a carriage return goes with the blanks
        if (line.startsWith(QLatin1Char('['))) {
            const QString name = line.toString().toLower();
            section = name == QLatin1String("[interface]") ? Section::interface
                      : name == QLatin1String("[peer]")    ? Section::peer
                                                           : Section::other;
            continue;
        }
        const std::optional<WireGuardEntry> entry = WireGuardEntry::read(line);
        if (!entry)
            continue;
        const QString &key = entry->key;
        if (section == Section::interface) {
            if (key == QLatin1String("privatekey")) {
                conf.privateKey = entry->value;
            } else if (key == QLatin1String("address")) {
                conf.address = entry->value;
            } else if (key == QLatin1String("dns")) {
                conf.dns = entry->value;
            } else if (key == QLatin1String("mtu")) {
                bool ok = false;
                const int mtu = entry->value.toInt(&ok);
                if (ok)
                    conf.mtu = mtu;
            }
        } else if (section == Section::peer) {
            if (key == QLatin1String("publickey"))
                conf.publicKey = entry->value;
            else if (key == QLatin1String("presharedkey"))
                conf.presharedKey = entry->value;
            else if (key == QLatin1String("endpoint"))
                conf.endpoint = entry->value;
        }
    }
    return conf;
}

std::optional<QString> WireGuardConf::firstEndpointValue(QStringView text)
{
    for (const QStringView line : text.tokenize(QLatin1Char('\n'))) {
        const std::optional<WireGuardEntry> entry = WireGuardEntry::read(line);
        if (entry && entry->isEndpoint())
            return entry->value;
    }
    return std::nullopt;
}
