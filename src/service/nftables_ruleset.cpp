#include "service/nftables_ruleset.h"

using nlohmann::json;

namespace {

json table() { return {{"family", "inet"}, {"name", nftables_ruleset::tableName}}; }

json chain(const char *name, const char *hook)
{
    // At the filter hooks' usual place: sing-box steers its tunnel with policy routing, not
    // with rules of its own here, so the two never meet.
    return {{"chain",
             {{"family", "inet"},
              {"table", nftables_ruleset::tableName},
              {"name", name},
              {"type", "filter"},
              {"hook", hook},
              {"prio", 0},
              {"policy", "drop"}}}};
}

json rule(const char *chainName, json expressions)
{
    return {{"rule",
             {{"family", "inet"}, {"table", nftables_ruleset::tableName}, {"chain", chainName}, {"expr", expressions}}}};
}

json is(json left, json right) { return {{"match", {{"op", "=="}, {"left", left}, {"right", right}}}}; }
json meta(const char *key) { return {{"meta", {{"key", key}}}}; }
json field(const char *protocol, const char *name) { return {{"payload", {{"protocol", protocol}, {"field", name}}}}; }
json accept() { return {{"accept", nullptr}}; }

const char *ipProtocol(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol ? "ip6" : "ip";
}

json localNetworksOf(QAbstractSocket::NetworkLayerProtocol family)
{
    json networks = json::array();
    for (const auto &[address, length] : guard_rules::localNetworks()) {
        if (address.protocol() == family)
            networks.push_back({{"prefix", {{"addr", address.toString().toStdString()}, {"len", length}}}});
    }
    return {{"set", networks}};
}

// What keeps the machine on its network, in `direction` ("output" or "input").
void network(json &batch, const char *direction)
{
    const bool out = std::string_view(direction) == "output";
    // DHCP: the client's ports to the server's, and back.
    batch.push_back({{"add", rule(direction, {is(field("udp", out ? "sport" : "dport"), 68),
                                              is(field("udp", out ? "dport" : "sport"), 67), accept()})}});
    batch.push_back({{"add", rule(direction, {is(field("udp", out ? "sport" : "dport"), 546),
                                              is(field("udp", out ? "dport" : "sport"), 547), accept()})}});
    // Neighbour discovery, router solicitation and advertisement, and the listener reports
    // that keep multicast neighbour discovery working.
    const json types = out ? json{{"set",
                                   {"nd-router-solicit", "nd-neighbor-solicit", "nd-neighbor-advert",
                                    "mld-listener-report", "mld2-listener-report"}}}
                           : json{{"set", {"nd-router-advert", "nd-neighbor-solicit", "nd-neighbor-advert",
                                           "nd-redirect", "mld-listener-query"}}};
    batch.push_back({{"add", rule(direction, {is(field("icmpv6", "type"), types), accept()})}});
}

} // namespace

json nftables_ruleset::replacing(const guard_rules::RuleSet &rules)
{
    json batch = json::array();
    batch.push_back({{"metainfo", {{"json_schema_version", 1}}}});
    // Added first, so that the delete finds it even the first time; all in one transaction.
    batch.push_back({{"add", {{"table", table()}}}});
    batch.push_back({{"delete", {{"table", table()}}}});
    batch.push_back({{"add", {{"table", table()}}}});
    for (const auto &[name, hook] : {std::pair{"output", "output"}, {"input", "input"}, {"forward", "forward"}})
        batch.push_back({{"add", chain(name, hook)}});

    batch.push_back({{"add", rule("output", {is(meta("oifname"), "lo"), accept()})}});
    batch.push_back({{"add", rule("input", {is(meta("iifname"), "lo"), accept()})}});
    if (rules.tunnel) {
        const std::string tunnel = rules.tunnel->toStdString();
        batch.push_back({{"add", rule("output", {is(meta("oifname"), tunnel), accept()})}});
        batch.push_back({{"add", rule("input", {is(meta("iifname"), tunnel), accept()})}});
        batch.push_back({{"add", rule("forward", {is(meta("oifname"), tunnel), accept()})}});
        batch.push_back({{"add", rule("forward", {is(meta("iifname"), tunnel), accept()})}});
    }
    // Answers to what the guard let out.
    batch.push_back({{"add", rule("input", {{{"match",
                                              {{"op", "in"},
                                               {"left", {{"ct", {{"key", "state"}}}}},
                                               {"right", {"established", "related"}}}}},
                                            accept()})}});
    network(batch, "output");
    network(batch, "input");
    for (const guard_rules::Destination &destination : rules.allowed) {
        const char *transport = destination.protocol == guard_rules::Protocol::udp ? "udp" : "tcp";
        batch.push_back(
            {{"add", rule("output", {is(field(ipProtocol(destination.address), "daddr"),
                                        destination.address.toString().toStdString()),
                                     is(field(transport, "dport"), destination.port), accept()})}});
    }
    if (rules.allowLan) {
        for (const auto family : {QAbstractSocket::IPv4Protocol, QAbstractSocket::IPv6Protocol}) {
            const char *ip = family == QAbstractSocket::IPv6Protocol ? "ip6" : "ip";
            batch.push_back({{"add", rule("output", {is(field(ip, "daddr"), localNetworksOf(family)), accept()})}});
            batch.push_back({{"add", rule("input", {is(field(ip, "saddr"), localNetworksOf(family)), accept()})}});
        }
    }
    // Refused at once rather than dropped, so that a program hears it cannot get out instead
    // of waiting for its own time-out.
    batch.push_back({{"add", rule("output", {{{"reject", {{"type", "icmpx"}, {"expr", "admin-prohibited"}}}}})}});
    return {{"nftables", batch}};
}

json nftables_ruleset::removing()
{
    return {{"nftables",
             {{{"metainfo", {{"json_schema_version", 1}}}},
              {{"add", {{"table", table()}}}},
              {{"delete", {{"table", table()}}}}}}};
}

json nftables_ruleset::listing()
{
    return {{"nftables", {{{"metainfo", {{"json_schema_version", 1}}}}, {{"list", {{"table", table()}}}}}}};
}
