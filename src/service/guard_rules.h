#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <optional>

// What the guard lets out while it holds, as plain data: a function of the engine's state
// and the user's settings, so that every state's rules can be read and tested as a table.
// What puts them into the kernel (nftables on Linux, WFP on Windows) only translates.
//
// While it holds, nothing leaves or enters the machine but through the tunnel, except:
// loopback; the tunnel's own device; the engine's own connections to the link's server
// (those addresses, protocols and ports, nothing else); what keeps the machine on its
// network (DHCP for IPv4 and IPv6, IPv6 neighbour discovery and router solicitation);
// answers to what was let out; the local network when the user allows it; and, while no
// tunnel is up, the client's subscription and diagnostic addresses. DNS to a server
// outside the tunnel is dropped like everything else.
namespace guard_rules {

enum class Protocol { tcp, udp };

// One address the guard lets a connection go to.
struct Destination {
    QHostAddress address;
    quint16 port = 0;
    Protocol protocol = Protocol::tcp;

    bool operator==(const Destination &) const = default;
};

// What the guard is built from.
struct GuardState {
    bool protecting = false; // the user connected and has not disconnected
    bool lockdown = false; // "Блокировать интернет без VPN": blocking while disconnected too
    bool allowLan = false;         // "Разрешить локальную сеть"
    std::optional<QString> tunnel; // the TUN device of the engine that runs, once it is up
    QList<Destination> engine;     // the link's server, as the service resolved it
    QList<Destination> reachable;  // the subscription and diagnostic addresses

    bool operator==(const GuardState &) const = default;
};

// The guard's rule set; `blocking` false: no rule at all.
struct RuleSet {
    bool blocking = false;
    std::optional<QString> tunnel;
    QList<Destination> allowed; // the engine's, and while no tunnel is up the client's
    bool allowLan = false;
    // Lockdown asks for the block too, which outlives a restart of the machine; the
    // protection alone does not. Where the rules themselves survive a restart (WFP's
    // persistent filters) only a lockdown's do.
    bool lockdown = false;

    bool operator==(const RuleSet &) const = default;
};

RuleSet rulesFor(const GuardState &state);

// The local network's ranges, let through when the user allows it: RFC 1918, IPv4 and
// IPv6 link-local, IPv6 unique-local.
QList<std::pair<QHostAddress, int>> localNetworks();

} // namespace guard_rules
