#pragma once

// What every document the builder writes holds, whatever link it came from: the
// checks that links pass before they become documents, seen from the output's side.

#include "fuzz_support.h"

#include <QHostAddress>
#include <nlohmann/json.hpp>
#include <string>

namespace fuzz {

namespace detail {

// C0, DEL, and C1 as UTF-8 (0xC2 0x80 to 0xC2 0x9F).
inline bool holdsControlCharacter(const std::string &text)
{
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0u;
        if (byte < 0x20 || byte == 0x7F || (byte == 0xC2 && next >= 0x80 && next <= 0x9F))
            return true;
    }
    return false;
}

inline void walk(const nlohmann::ordered_json &value, const QString &config)
{
    if (value.is_string())
        expect(!holdsControlCharacter(value.get<std::string>()), "no control character in any text", config);
    if (!value.is_structured())
        return;
    for (auto item = value.begin(); item != value.end(); ++item) {
        if (value.is_object() && (item.key() == "server_port" || item.key() == "port"))
            expect(item->is_number_integer() && *item >= 1 && *item <= 65535, "every port is in 1-65535",
                   config);
        walk(*item, config);
    }
}

} // namespace detail

inline void checkDocumentRules(const nlohmann::ordered_json &document, const QString &config)
{
    detail::walk(document, config);
    const std::string server = document["dns"]["servers"][0].value("server", "");
    expect(!QHostAddress(QString::fromStdString(server)).isNull(), "the remote DNS server is an address",
           config);
    if (document.contains("endpoints")) {
        const auto &mtu = document["endpoints"][0]["mtu"];
        expect(mtu.is_number_integer() && mtu >= 68 && mtu <= 65535,
               "the WireGuard MTU is one a TUN device takes", config);
    }
}

} // namespace fuzz
