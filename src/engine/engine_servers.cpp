#include "engine/engine_servers.h"

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

std::optional<ordered_json> parsed(const QString &document)
{
    ordered_json json = ordered_json::parse(document.toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    return json;
}

// The outbound the tunnel goes out through: the one tagged "proxy".
ordered_json *proxyOutbound(ordered_json &document)
{
    if (!document.contains("outbounds") || !document["outbounds"].is_array())
        return nullptr;
    for (ordered_json &outbound : document["outbounds"]) {
        if (outbound.is_object() && outbound.value("tag", "") == "proxy" && outbound.contains("server"))
            return &outbound;
    }
    return nullptr;
}

std::optional<EngineServer> serverAt(const ordered_json &host, const ordered_json &port, bool udp)
{
    if (!host.is_string() || !port.is_number_unsigned())
        return std::nullopt;
    const QHostAddress address(QString::fromStdString(host.get<std::string>()));
    const auto number = port.get<unsigned>();
    if (address.isNull() || number == 0 || number > 65535)
        return std::nullopt;
    return EngineServer{address, quint16(number), udp};
}

} // namespace

QList<EngineServer> engine_servers::of(const QString &document)
{
    std::optional<ordered_json> json = parsed(document);
    QList<EngineServer> servers;
    if (!json)
        return servers;
    if (const ordered_json *outbound = proxyOutbound(*json)) {
        // Hysteria2 goes over QUIC; VLESS, whatever its transport, over TCP.
        const bool udp = outbound->value("type", "") == "hysteria2";
        if (const auto server = serverAt(outbound->value("server", ordered_json()),
                                         outbound->value("server_port", ordered_json()), udp))
            servers.append(*server);
    }
    if (json->contains("endpoints") && (*json)["endpoints"].is_array()) {
        for (const ordered_json &endpoint : (*json)["endpoints"]) {
            if (!endpoint.is_object() || !endpoint.contains("peers") || !endpoint["peers"].is_array())
                continue;
            for (const ordered_json &peer : endpoint["peers"]) {
                if (!peer.is_object())
                    continue;
                if (const auto server =
                        serverAt(peer.value("address", ordered_json()), peer.value("port", ordered_json()), true))
                    servers.append(*server);
            }
        }
    }
    return servers;
}

std::optional<QString> engine_servers::namedServer(const QString &document)
{
    std::optional<ordered_json> json = parsed(document);
    const ordered_json *outbound = json ? proxyOutbound(*json) : nullptr;
    if (!outbound || !(*outbound)["server"].is_string())
        return std::nullopt;
    const QString server = QString::fromStdString((*outbound)["server"].get<std::string>());
    if (server.isEmpty() || !QHostAddress(server).isNull())
        return std::nullopt;
    return server;
}

std::optional<QString> engine_servers::withServer(const QString &document, const QHostAddress &address)
{
    std::optional<ordered_json> json = parsed(document);
    ordered_json *outbound = json ? proxyOutbound(*json) : nullptr;
    if (!outbound)
        return std::nullopt;
    (*outbound)["server"] = address.toString().toStdString();
    return QString::fromStdString(json->dump());
}
