#pragma once

#include "service/guard_rules.h"

#include <QString>
#include <memory>
#include <optional>

// What puts the guard's rules into the system's packet filter, in one step each time:
// nftables (libnftables) on Linux, the Windows Filtering Platform on Windows. The rules
// stay in force when the service ends, however it ends, until they are replaced or lifted.
class FirewallGuard {
public:
    virtual ~FirewallGuard() = default;

    static std::unique_ptr<FirewallGuard> create();

    // Whether this system's guard can be put in force at all; why not, or none.
    virtual std::optional<QString> unavailable() const = 0;
    // Puts `rules` in force in place of whatever held, or lifts every rule of the guard's
    // when they are not blocking; why it could not, or none (and then nothing changed).
    virtual std::optional<QString> apply(const guard_rules::RuleSet &rules) = 0;
    // Whether rules of the guard are in force now.
    virtual bool holds() const = 0;
};
