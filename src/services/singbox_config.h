#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// Turns one subscription link into the whole sing-box configuration document:
// compact JSON, keys in a fixed order, UTF-8 with only the standard escapes.
// Pure: no I/O, no state; every failure gives none.
class SingBoxConfig {
public:
    static std::optional<QString> fromUri(const QString &link);

private:
    static std::optional<QString> _fromVless(const QString &link);
    static std::optional<QString> _fromHysteria2(const QString &link);
    static std::optional<QString> _fromAwg(const QString &link);
    static std::optional<QString> _fromWgBase64(const QString &link);
    static QString _fromWgConf(const QString &text);

    // The frame around one proxy outbound tagged "proxy".
    static QString _buildConfig(const nlohmann::ordered_json &outbound);
    // The frame around a WireGuard endpoint tagged "proxy".
    static QString _buildWgConfig(const QString &dnsServer, const QString &address, int mtu,
                                  const nlohmann::ordered_json &peer, const QString &privateKey);
};
