#include "service/guard_rules.h"

guard_rules::RuleSet guard_rules::rulesFor(const GuardState &state)
{
    RuleSet rules;
    rules.blocking = state.protecting || state.lockdown;
    if (!rules.blocking)
        return rules;
    rules.allowLan = state.allowLan;
    rules.lockdown = state.lockdown;
    // The tunnel and the engine's way to its server only while the user wants the tunnel: a
    // lockdown without it lets nothing out but what keeps the machine on its network.
    if (state.protecting) {
        rules.tunnel = state.tunnel;
        rules.allowed = state.engine;
    }
    // Without a tunnel the client must still reach its subscription to sign in, refresh and
    // reconnect; with one, that goes through the tunnel like everything else.
    if (!rules.tunnel) {
        for (const Destination &destination : state.reachable) {
            if (!rules.allowed.contains(destination))
                rules.allowed.append(destination);
        }
    }
    return rules;
}

QList<std::pair<QHostAddress, int>> guard_rules::localNetworks()
{
    return {
        {QHostAddress(QStringLiteral("10.0.0.0")), 8},     {QHostAddress(QStringLiteral("172.16.0.0")), 12},
        {QHostAddress(QStringLiteral("192.168.0.0")), 16}, {QHostAddress(QStringLiteral("169.254.0.0")), 16},
        {QHostAddress(QStringLiteral("fe80::")), 10},      {QHostAddress(QStringLiteral("fc00::")), 7}};
}
