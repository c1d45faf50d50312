#include "links/wireguard_conf.h"

#include "links/link_rules.h"
#include "support/text_codecs.h"

#include <algorithm>

namespace {

// The bounds of Linux's TUN driver (drivers/net/tun.c: MIN_MTU 68, MAX_MTU 65535).
// sing-box sets none of its own: it hands the value to the device as it stands.
bool isMtu(qint64 mtu) { return mtu >= 68 && mtu <= 65535; }

} // namespace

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

std::variant<WireGuardPeerAddress, LinkFault> WireGuardPeerAddress::read(QStringView endpoint)
{
    const std::optional<WireGuardEndpoint> split = WireGuardEndpoint::split(endpoint);
    if (!split)
        return LinkFault::endpoint;
    QStringView host = split->host;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
        if (!link_rules::isIpv6Address(host))
            return LinkFault::endpoint;
    } else if (host.contains(QLatin1Char(':'))) {
        return LinkFault::endpoint;
    }
    const QString &port = split->port;
    const bool digits =
        std::all_of(port.cbegin(), port.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (host.isEmpty() || port.isEmpty() || !digits)
        return LinkFault::endpoint;
    if (port.size() > 5 || !link_rules::isPort(port.toInt()))
        return LinkFault::port;
    return WireGuardPeerAddress{host.toString(), port.toInt()};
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
                const qint64 mtu = entry->value.toLongLong(&ok);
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

QString WireGuardConf::firstItem(const QString &list)
{
    return list.section(QLatin1Char(','), 0, 0).trimmed();
}

std::optional<LinkFault> WireGuardConf::fault() const
{
    for (const QString &value : {privateKey, address.value_or(QString()), dns.value_or(QString()), publicKey,
                                 presharedKey, endpoint}) {
        if (link_rules::hasControlCharacter(value))
            return LinkFault::controlCharacter;
    }
    if (privateKey.isEmpty() || publicKey.isEmpty())
        return LinkFault::missingKey;
    const std::variant<WireGuardPeerAddress, LinkFault> peer = WireGuardPeerAddress::read(endpoint);
    if (const LinkFault *fault = std::get_if<LinkFault>(&peer))
        return *fault;
    if (mtu && !isMtu(*mtu))
        return LinkFault::mtu;
    // Further servers never reach the engine; wg-quick reads names among them as search domains.
    if (dns && !link_rules::isIpAddress(firstItem(*dns)))
        return LinkFault::dnsServer;
    return std::nullopt;
}
