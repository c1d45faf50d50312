#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// Turns one subscription link into the whole sing-box configuration document:
// compact JSON, keys in a fixed order, UTF-8 with only the standard escapes.
// Pure: no I/O, no state; every failure gives none.
class SingBoxConfig {
public:
    // "vless://", "hysteria2://", "wireguard://" and "awg://" links; any other
    // ("amnezia://" included: the runner takes those as configuration text) gives none.
    static std::optional<QString> fromUri(const QString &link);
    // The WireGuard variant for a configuration text (what "awg://" carries).
    static std::optional<QString> fromWgConf(const QString &text);

private:
    static std::optional<QString> _fromVless(const QString &link);
    static std::optional<QString> _fromHysteria2(const QString &link);
    // "wireguard://" and "awg://" alike: the configuration the link carries.
    static std::optional<QString> _fromWireGuardLink(const QString &link);
    static QString _fromWgConf(const QString &text);

    // The frame around one proxy outbound tagged "proxy".
    static QString _buildConfig(const nlohmann::ordered_json &outbound);
    // The frame around a WireGuard endpoint tagged "proxy".
    static QString _buildWgConfig(const QString &dnsServer, const QString &address, int mtu,
                                  const nlohmann::ordered_json &peer, const QString &privateKey);
};
