#include "links/link_fault.h"

const char *reasonOf(LinkFault fault)
{
    switch (fault) {
    case LinkFault::unreadable: return "unknown scheme, malformed URI or port, or bad Base64/UTF-8";
    case LinkFault::port: return "a port outside 1-65535";
    case LinkFault::endpoint: return "a WireGuard endpoint that is not host:port";
    case LinkFault::missingKey: return "an empty id, password or key";
    case LinkFault::mtu: return "an MTU outside 68-65535";
    case LinkFault::controlCharacter: return "a control character in a field";
    case LinkFault::dnsServer: return "a DNS server that is not an IP address";
    }
    return "an unusable link";
}
