#include "service/caller_policy.h"

namespace caller_policy {

bool sameOwner(const CallerIdentity &first, const CallerIdentity &second)
{
    return first.account == second.account && first.session == second.session;
}

Decision decide(const CallerIdentity &caller, const std::optional<CallerIdentity> &owner, Request request)
{
    if (caller.account.isEmpty())
        return {Access::deny, QStringLiteral("the caller's account is unknown")};
    // A sandboxed or low-integrity process of the user (a browser's renderer, an
    // AppContainer) must not steer the machine's routes.
    if (caller.integrity < CallerIdentity::Integrity::medium)
        return {Access::deny, QStringLiteral("the caller runs below medium integrity")};
    if (request == Request::observe)
        return {Access::allow, {}};
    if (owner) {
        if (sameOwner(caller, *owner))
            return {Access::allow, {}};
        if (caller.administrator)
            return {Access::takeOver, owner->accountName};
        return {Access::busy, owner->accountName};
    }
    // Whoever takes the idle engine routes every account's traffic through its server:
    // only a person at the machine, or one the administrator named.
    if (caller.administrator)
        return {Access::allow, {}};
    if (caller.systemAccount)
        return {Access::deny, QStringLiteral("a system account never steers the engine")};
    if (caller.interactive || caller.serviceGroup)
        return {Access::allow, {}};
    return {Access::deny,
            QStringLiteral("the caller has no active session on a seat and is not in the service's group")};
}

} // namespace caller_policy
