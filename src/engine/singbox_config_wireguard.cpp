#include "engine/singbox_config.h"
#include "links/wireguard_conf.h"

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

SingBoxConfig::Result SingBoxConfig::_fromWireGuardLink(const QString &link)
{
    const std::optional<QString> text = decodeWireGuardPayload(link, Base64Padding::required);
    if (!text)
        return LinkFault::unreadable;
    return _fromWgConf(*text);
}

std::optional<QString> SingBoxConfig::fromWgConf(const QString &text)
{
    try {
        return withoutFault(_fromWgConf(text));
    } catch (...) {
        return std::nullopt; // the same promise as fromUri: nothing escapes
    }
}

SingBoxConfig::Result SingBoxConfig::_fromWgConf(const QString &text)
{
    const WireGuardConf conf = WireGuardConf::read(text);
    if (const std::optional<LinkFault> fault = conf.fault())
        return *fault;
    QString address = conf.address ? WireGuardConf::firstItem(*conf.address) : QStringLiteral("10.0.0.2/32");
    if (conf.address && !address.contains(QLatin1Char('/')))
        address += address.contains(QLatin1Char(':')) ? QLatin1String("/128") : QLatin1String("/32");
    const QString dnsServer = conf.dns ? WireGuardConf::firstItem(*conf.dns) : QStringLiteral("1.1.1.1");

    // sing-box takes a peer's host and port as two keys; the check above took the endpoint.
    const auto endpoint = std::get<WireGuardPeerAddress>(WireGuardPeerAddress::read(conf.endpoint));
    ordered_json peer;
    peer["address"] = endpoint.host.toStdString();
    peer["port"] = endpoint.port;
    peer["public_key"] = conf.publicKey.toStdString();
    // Whatever the configuration allows, the tunnel carries everything.
    peer["allowed_ips"] = ordered_json::array({"0.0.0.0/0", "::/0"});
    if (!conf.presharedKey.isEmpty())
        peer["pre_shared_key"] = conf.presharedKey.toStdString();
    return _buildWgConfig(dnsServer, address, conf.mtu.value_or(1280), peer, conf.privateKey);
}
