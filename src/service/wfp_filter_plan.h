#pragma once

#include "service/guard_rules.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <optional>

// The guard's rule set as Windows Filtering Platform filters, as plain data: the policy of
// the nftables translation in the terms of WFP's application layer enforcement (ALE),
// where a connection is authorised once, outbound at "auth connect" and inbound at "auth
// recv-accept", and what answers it passes with it (nftables' "established" rule).
// firewall_guard_windows only turns each filter into an FWPM_FILTER0 in the guard's own
// sublayer.
namespace wfp_filter_plan {

enum class Layer { connectV4, connectV6, acceptV4, acceptV6 };
enum class Action { permit, block };

// Within the guard's sublayer a connection meets the filters from the highest weight down
// and the first that matches decides: the block sits at the lowest weight, under every
// permit, and takes whatever no permit let through.
inline constexpr quint8 blockWeight = 0;
inline constexpr quint8 permitWeight = 15;

struct Network {
    QHostAddress address;
    int prefixLength = 0;

    bool operator==(const Network &) const = default;
};

// One filter: its conditions all hold for a connection it matches; an unset one matches
// anything.
struct Filter {
    Layer layer = Layer::connectV4;
    Action action = Action::block;
    quint8 weight = blockWeight;
    // Kept by the filtering engine across its own restart and the machine's (it is in force
    // again as soon as the engine starts, before the service): a lockdown's filters, but
    // never the tunnel's, whose adapter is of this boot only.
    bool persistent = false;
    bool loopback = false;
    std::optional<QString> localInterface; // the adapter's name; its LUID is looked up when applied
    std::optional<Network> remote;
    std::optional<quint8> protocol; // IANA protocol number
    std::optional<quint16> localPort;
    std::optional<quint16> remotePort;
    std::optional<quint8> icmpType; // ICMPv6 only

    bool operator==(const Filter &) const = default;
};

inline constexpr quint8 tcp = 6;
inline constexpr quint8 udp = 17;
inline constexpr quint8 icmpv6 = 58;

// Every filter that puts `rules` in force; none when they are not blocking.
QList<Filter> filtersFor(const guard_rules::RuleSet &rules);

// The filter in one line, as its description in the filtering engine (netsh wfp show
// filters) reads: "connect v4 permit w15 tcp remote 203.0.113.7/32 remote port 443".
QString describe(const Filter &filter);

} // namespace wfp_filter_plan
