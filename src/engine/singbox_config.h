#pragma once

#include "links/link_fault.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <variant>

// Turns one subscription link into the whole sing-box configuration document:
// compact JSON, keys in a fixed order, UTF-8 with only the standard escapes.
// Pure: no I/O, no state; every failure gives none. A link is checked as it is read
// (ProxyLink::fault, WireGuardConf::fault): one that fails gives no document.
class SingBoxConfig {
public:
    // The document, or why the link gives none.
    using Result = std::variant<QString, LinkFault>;

    // "vless://", "hysteria2://", "wireguard://" and "awg://" links; any other
    // ("amnezia://" included: the runner takes those as configuration text) gives none.
    static std::optional<QString> fromUri(const QString &link);
    // The same, with the reason when there is no document.
    static Result documentOf(const QString &link);
    // The WireGuard variant for a configuration text (what "awg://" carries).
    static std::optional<QString> fromWgConf(const QString &text);

private:
    static Result _fromVless(const QString &link);
    static Result _fromHysteria2(const QString &link);
    // "wireguard://" and "awg://" alike: the configuration the link carries.
    static Result _fromWireGuardLink(const QString &link);
    static Result _fromWgConf(const QString &text);

    // The frame around one proxy outbound tagged "proxy".
    static QString _buildConfig(const nlohmann::ordered_json &outbound);
    // The frame around a WireGuard endpoint tagged "proxy".
    static QString _buildWgConfig(const QString &dnsServer, const QString &address, qint64 mtu,
                                  const nlohmann::ordered_json &peer, const QString &privateKey);
};
