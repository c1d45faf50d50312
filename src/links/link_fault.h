#pragma once

#include <optional>
#include <variant>

// Why a link gives sing-box nothing. Links are checked when they are read, before any
// engine sees them: a value sing-box would refuse fails here at once, and one it would
// take but should not (a line feed in a header) never reaches it.
enum class LinkFault {
    unreadable,       // an unknown scheme, a malformed URI, bad Base64 or UTF-8
    port,             // a port outside 1-65535
    endpoint,         // a WireGuard peer that names no host and port
    missingKey,       // an empty VLESS id, Hysteria2 password or WireGuard key
    mtu,              // an MTU no TUN device takes
    controlCharacter, // a control character in a field, after percent-decoding
    dnsServer,        // a DNS server that is not an IP address
};

// The rule that failed, in a few English words for the command line. It never holds
// the value itself: that may be a secret.
const char *reasonOf(LinkFault fault);

// A reading without the reason it failed, for callers that need only whether it did.
template <typename T>
std::optional<T> withoutFault(std::variant<T, LinkFault> reading)
{
    if (T *value = std::get_if<T>(&reading))
        return std::move(*value);
    return std::nullopt;
}
