#pragma once

#include <QStringView>

// The rules a link's fields pass before they become a document; ProxyLink and
// WireGuardConf apply them, each to its own fields.
namespace link_rules {

// A port a peer can be reached on: 1-65535 (0 is "any port" to the system).
bool isPort(qint64 number);

// C0 (U+0000-U+001F), DEL and C1 (U+0080-U+009F). In a header, a path or a name they
// can change what the engine sends: a line feed in a WebSocket Host header starts a
// header line of its own.
bool hasControlCharacter(QStringView text);

// An IPv4 address in four decimal parts without leading zeros, or an IPv6 address
// without brackets or zone: what sing-box's own parser (Go's netip) takes as an address.
// A name or a URL is none.
bool isIpAddress(QStringView text);
// The IPv6 half of that: the address inside an endpoint's brackets.
bool isIpv6Address(QStringView text);

} // namespace link_rules
