#pragma once

#include "service/caller_identity.h"

#include <QString>
#include <optional>

// What a caller may do with the machine's one engine, given who owns it now.
namespace caller_policy {

enum class Request {
    observe, // the protocol's greeting and the status: who owns the engine, not what it carries
    control, // connect, disconnect and the log, which names the owner's servers
};

enum class Access {
    allow,
    takeOver, // allowed: an administrator's request ends another owner's hold on the engine
    busy,     // another caller owns the engine; `reason` is the owner's name
    deny,     // never for this caller; `reason` says why, for the service's log
};

struct Decision {
    Access access = Access::deny;
    QString reason;

    bool operator==(const Decision &) const = default;
};

// The owner is the caller whose connect started the engine that runs now; none while
// nothing runs. Same owner means the same account in the same session. The owner keeps
// its engine, an administrator takes it over, anyone else hears "busy"; an idle engine
// goes to an administrator, or to a person signed in at the machine or in the service's
// group, and never to a system account.
Decision decide(const CallerIdentity &caller, const std::optional<CallerIdentity> &owner, Request request);

bool sameOwner(const CallerIdentity &first, const CallerIdentity &second);

} // namespace caller_policy
