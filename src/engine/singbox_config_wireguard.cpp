#include "engine/singbox_config.h"
#include "links/wireguard_conf.h"

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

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
    if (const std::optional<WireGuardEndpoint> split = WireGuardEndpoint::split(endpoint)) {
        QStringView host = split->host;
        const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
        if (bracketed)
            host = host.mid(1, host.size() - 2);
        const std::optional<int> port = portNumber(split->port);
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

std::optional<QString> SingBoxConfig::_fromWireGuardLink(const QString &link)
{
    const std::optional<QString> text = decodeWireGuardPayload(link, Base64Padding::required);
    return text ? std::optional(_fromWgConf(*text)) : std::nullopt;
}

std::optional<QString> SingBoxConfig::fromWgConf(const QString &text)
{
    try {
        return _fromWgConf(text);
    } catch (...) {
        return std::nullopt; // the same promise as fromUri: nothing escapes
    }
}

QString SingBoxConfig::_fromWgConf(const QString &text)
{
    const WireGuardConf conf = WireGuardConf::read(text);
    QString address = conf.address ? firstListItem(*conf.address) : QStringLiteral("10.0.0.2/32");
    if (conf.address && !address.contains(QLatin1Char('/')))
        address += address.contains(QLatin1Char(':')) ? QLatin1String("/128") : QLatin1String("/32");
    const QString dnsServer = conf.dns ? firstListItem(*conf.dns) : QStringLiteral("1.1.1.1");

    ordered_json peer;
    putEndpoint(peer, conf.endpoint);
    peer["public_key"] = conf.publicKey.toStdString();
    // Whatever the configuration allows, the tunnel carries everything.
    peer["allowed_ips"] = ordered_json::array({"0.0.0.0/0", "::/0"});
    if (!conf.presharedKey.isEmpty())
        peer["pre_shared_key"] = conf.presharedKey.toStdString();
    return _buildWgConfig(dnsServer, address, conf.mtu.value_or(1280), peer, conf.privateKey);
}
