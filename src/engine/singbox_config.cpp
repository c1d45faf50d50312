#include "engine/singbox_config.h"

#include "links/link_scheme.h"

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

// Queries caught by the tunnel go to the remote resolver through the proxy; the
// local one answers only for the proxy's own server name, which the proxy cannot
// resolve through itself.
ordered_json dnsSection(const QString &remoteServer)
{
    return {
        {"servers", ordered_json::array({{{"type", "udp"},
                                          {"tag", "dns-remote"},
                                          {"server", remoteServer.toStdString()},
                                          {"server_port", 53},
                                          {"detour", "proxy"}},
                                         {{"type", "local"}, {"tag", "dns-local"}}})},
        {"final", "dns-remote"},
        {"strategy", "prefer_ipv4"},
        {"independent_cache", true},
    };
}

ordered_json tunInbound()
{
    return {
        {"type", "tun"},
        {"tag", "tun-in"},
        {"address", ordered_json::array({"172.19.0.1/30", "fdfe:dcba:9876::1/126"})},
        {"mtu", 9000},
        {"auto_route", true},
        {"strict_route", true},
        {"stack", "mixed"},
    };
}

ordered_json directOutbound() { return {{"type", "direct"}, {"tag", "direct"}}; }

ordered_json routeSection()
{
    return {
        {"rules", ordered_json::array({{{"protocol", "dns"}, {"action", "hijack-dns"}},
                                       {{"ip_is_private", true}, {"outbound", "direct"}}})},
        {"final", "proxy"},
        {"auto_detect_interface", true},
        {"default_domain_resolver", "dns-local"},
    };
}

// Compact, non-ASCII unescaped; text that is not UTF-8 cannot come from a
// QString, but a replacement character is still better than an exception.
QString encode(const ordered_json &document)
{
    return QString::fromStdString(document.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

} // namespace

std::optional<QString> SingBoxConfig::fromUri(const QString &link) { return withoutFault(documentOf(link)); }

SingBoxConfig::Result SingBoxConfig::documentOf(const QString &link)
{
    const std::optional<LinkScheme> scheme = schemeOf(link);
    if (!scheme)
        return LinkFault::unreadable;
    try {
        switch (*scheme) {
        case LinkScheme::vless: return _fromVless(link);
        case LinkScheme::hysteria2: return _fromHysteria2(link);
        case LinkScheme::wireguard:
        case LinkScheme::awg: return _fromWireGuardLink(link);
        case LinkScheme::amnezia: return LinkFault::unreadable;
        }
    } catch (...) {
        // Every builder reports failure as a value; this only keeps the promise
        // that nothing ever escapes to the caller.
    }
    return LinkFault::unreadable;
}

QString SingBoxConfig::_buildConfig(const ordered_json &outbound)
{
    ordered_json document;
    document["log"] = {{"level", "info"}};
    document["dns"] = dnsSection(QStringLiteral("8.8.8.8"));
    document["inbounds"] = ordered_json::array({tunInbound()});
    document["outbounds"] = ordered_json::array({outbound, directOutbound()});
    document["route"] = routeSection();
    return encode(document);
}

QString SingBoxConfig::_buildWgConfig(const QString &dnsServer, const QString &address, qint64 mtu,
                                      const ordered_json &peer, const QString &privateKey)
{
    ordered_json endpoint;
    endpoint["type"] = "wireguard";
    endpoint["tag"] = "proxy";
    endpoint["address"] = ordered_json::array({address.toStdString()});
    endpoint["private_key"] = privateKey.toStdString();
    endpoint["peers"] = ordered_json::array({peer});
    endpoint["mtu"] = mtu;

    ordered_json document;
    document["log"] = {{"level", "info"}};
    document["dns"] = dnsSection(dnsServer);
    document["endpoints"] = ordered_json::array({endpoint});
    document["inbounds"] = ordered_json::array({tunInbound()});
    document["outbounds"] = ordered_json::array({directOutbound()});
    document["route"] = routeSection();
    return encode(document);
}
