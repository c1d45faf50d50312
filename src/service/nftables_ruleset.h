#pragma once

#include "service/guard_rules.h"

#include <nlohmann/json.hpp>

// The guard's rule set as one nftables transaction, in libnftables' JSON: the service's
// own table ("inet lumiva_guard") replaced whole, or removed, in one step, so that the
// kernel never holds half a guard and a swap never lifts it in between. Built as data, never
// as command text, so no name or address can change what the command does.
namespace nftables_ruleset {

inline constexpr const char *tableName = "lumiva_guard";

// Replaces the table with `rules` (which must be blocking).
nlohmann::json replacing(const guard_rules::RuleSet &rules);
// Removes the table, whether or not it is there.
nlohmann::json removing();
// Lists the table: succeeds only while it is there.
nlohmann::json listing();

} // namespace nftables_ruleset
