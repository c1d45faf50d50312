#include "engine/singbox_config.h"
#include "links/proxy_link.h"
#include "support/text_codecs.h"

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

std::string utf8(const QString &text) { return text.toStdString(); }

ordered_json vlessTls(const ProxyLink &uri, bool reality)
{
    ordered_json tls;
    tls["enabled"] = true;
    tls["server_name"] =
        utf8(uri.param(QStringLiteral("sni")).value_or(uri.param(QStringLiteral("host"), uri.host)));
    tls["utls"] = {{"enabled", true},
                   {"fingerprint", utf8(uri.param(QStringLiteral("fp"), QStringLiteral("chrome")))}};
    if (reality) {
        tls["reality"] = {{"enabled", true},
                          {"public_key", utf8(uri.param(QStringLiteral("pbk"), QString()))},
                          {"short_id", utf8(uri.param(QStringLiteral("sid"), QString()))}};
    }
    return tls;
}

std::optional<ordered_json> vlessTransport(const ProxyLink &uri)
{
    const QString type = uri.param(QStringLiteral("type"), QStringLiteral("tcp"));
    if (type == QLatin1String("ws")) {
        ordered_json transport{{"type", "ws"},
                               {"path", utf8(uri.param(QStringLiteral("path"), QStringLiteral("/")))}};
        if (const auto host = uri.param(QStringLiteral("host")))
            transport["headers"] = {{"Host", utf8(*host)}};
        return transport;
    }
    if (type == QLatin1String("grpc"))
        return ordered_json{{"type", "grpc"},
                            {"service_name", utf8(uri.param(QStringLiteral("serviceName"), QString()))}};
    return std::nullopt;
}

// The keys every proxy outbound opens with: its type, the tag "proxy", the server.
ordered_json proxyOutbound(const char *type, const ProxyLink &uri)
{
    ordered_json outbound;
    outbound["type"] = type;
    outbound["tag"] = "proxy";
    outbound["server"] = utf8(uri.host);
    outbound["server_port"] = uri.port;
    return outbound;
}

} // namespace

SingBoxConfig::Result SingBoxConfig::_fromVless(const QString &link)
{
    const std::optional<ProxyLink> uri = ProxyLink::read(link);
    if (!uri)
        return LinkFault::unreadable;
    if (const std::optional<LinkFault> fault = uri->fault())
        return *fault;

    ordered_json outbound = proxyOutbound("vless", *uri);
    outbound["uuid"] = utf8(uri->userInfo);
    const QString flow = uri->param(QStringLiteral("flow"), QString());
    if (!flow.isEmpty())
        outbound["flow"] = utf8(flow);
    if (flow == QLatin1String("xtls-rprx-vision"))
        outbound["packet_encoding"] = "xudp";
    const QString security = uri->param(QStringLiteral("security"), QStringLiteral("none"));
    if (security == QLatin1String("reality") || security == QLatin1String("tls"))
        outbound["tls"] = vlessTls(*uri, security == QLatin1String("reality"));
    if (auto transport = vlessTransport(*uri))
        outbound["transport"] = std::move(*transport);
    return _buildConfig(outbound);
}

SingBoxConfig::Result SingBoxConfig::_fromHysteria2(const QString &link)
{
    const std::optional<ProxyLink> uri = ProxyLink::read(link);
    if (!uri)
        return LinkFault::unreadable;
    if (const std::optional<LinkFault> fault = uri->fault())
        return *fault;
    // A "+" in the password is the password's own plus sign, not a blank.
    const std::optional<QString> password = text_codecs::percentDecode(uri->userInfo, false);
    if (!password)
        return LinkFault::unreadable;

    ordered_json outbound = proxyOutbound("hysteria2", *uri);
    outbound["password"] = utf8(*password);
    outbound["tls"] = {{"enabled", true},
                       {"server_name", utf8(uri->param(QStringLiteral("sni"), uri->host))},
                       {"insecure", uri->param(QStringLiteral("insecure"), QString()) == QLatin1String("1")}};
    if (uri->param(QStringLiteral("obfs"), QString()) == QLatin1String("salamander")) {
        outbound["obfs"] = {{"type", "salamander"},
                            {"password", utf8(uri->param(QStringLiteral("obfs-password"), QString()))}};
    }
    return _buildConfig(outbound);
}
