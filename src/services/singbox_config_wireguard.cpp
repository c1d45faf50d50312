#include "services/singbox_config.h"
#include "support/text_codecs.h"

#include <QStringList>
#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

// The Base64 configuration between the scheme and the remark, decoded strictly.
std::optional<QString> configurationText(const QString &link, qsizetype schemeLength)
{
    const qsizetype remark = link.indexOf(QLatin1Char('#'));
    const QStringView encoded = QStringView(link).mid(schemeLength, remark < 0 ? -1 : remark - schemeLength);
    const std::optional<QByteArray> bytes = text_codecs::decodeBase64Strict(encoded);
    if (!bytes)
        return std::nullopt;
    return text_codecs::decodeUtf8Strict(*bytes);
}

std::optional<int> portNumber(QStringView text)
{
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (const QChar c : text) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return std::nullopt;
    }
    const int port = text.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

// sing-box takes a peer's host and port as two keys. "host:port" and
// "[v6]:port" are split; anything it cannot split safely (no port, a bad port,
// a bare IPv6 literal) goes whole into "address".
void putEndpoint(ordered_json &peer, const QString &endpoint)
{
    const qsizetype colon = endpoint.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        QStringView host = QStringView(endpoint).left(colon);
        const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
        if (bracketed)
            host = host.mid(1, host.size() - 2);
        const std::optional<int> port = portNumber(QStringView(endpoint).mid(colon + 1));
        if (port && (bracketed || !host.contains(QLatin1Char(':')))) {
            peer["address"] = host.toString().toStdString();
            peer["port"] = *port;
            return;
        }
    }
    peer["address"] = endpoint.toStdString();
}

QString firstListItem(const QString &value) { return value.section(QLatin1Char(','), 0, 0).trimmed(); }

} // namespace

std::optional<QString> SingBoxConfig::_fromAwg(const QString &link)
{
    const std::optional<QString> text = configurationText(link, qsizetype(sizeof("awg://") - 1));
    return text ? std::optional(_fromWgConf(*text)) : std::nullopt;
}

std::optional<QString> SingBoxConfig::_fromWgBase64(const QString &link)
{
    const std::optional<QString> text = configurationText(link, qsizetype(sizeof("wireguard://") - 1));
    return text ? std::optional(_fromWgConf(*text)) : std::nullopt;
}

QString SingBoxConfig::_fromWgConf(const QString &text)
{
    QString privateKey;
    QString address = QStringLiteral("10.0.0.2/32");
    QString dnsServer = QStringLiteral("1.1.1.1");
    int mtu = 1280;
    QString publicKey;
    QString presharedKey;
    QString endpoint;

    QString section;
    for (const QString &rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            section = line.toLower();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = line.mid(equals + 1).trimmed();
        if (section == QLatin1String("[interface]")) {
            if (key == QLatin1String("privatekey")) {
                privateKey = value;
            } else if (key == QLatin1String("address")) {
                address = firstListItem(value);
                if (!address.contains(QLatin1Char('/')))
                    address +=
                        address.contains(QLatin1Char(':')) ? QLatin1String("/128") : QLatin1String("/32");
            } else if (key == QLatin1String("dns")) {
                dnsServer = firstListItem(value);
            } else if (key == QLatin1String("mtu")) {
                bool ok = false;
                const int parsed = value.toInt(&ok);
                if (ok)
                    mtu = parsed;
            }
        } else if (section == QLatin1String("[peer]")) {
            if (key == QLatin1String("publickey"))
                publicKey = value;
            else if (key == QLatin1String("presharedkey"))
                presharedKey = value;
            else if (key == QLatin1String("endpoint"))
                endpoint = value;
        }
    }

    ordered_json peer;
    putEndpoint(peer, endpoint);
    peer["public_key"] = publicKey.toStdString();
    // Whatever the configuration allows, the tunnel carries everything.
    peer["allowed_ips"] = ordered_json::array({"0.0.0.0/0", "::/0"});
    if (!presharedKey.isEmpty())
        peer["pre_shared_key"] = presharedKey.toStdString();
    return _buildWgConfig(dnsServer, address, mtu, peer, privateKey);
}
