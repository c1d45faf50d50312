#include "service/firewall_guard.h"

namespace {

// The Windows Filtering Platform's guard is not built yet: the service says so, and the
// client does not pretend.
class NoGuard : public FirewallGuard {
public:
    std::optional<QString> unavailable() const override
    {
        return QStringLiteral("the guard is not built for Windows yet");
    }
    std::optional<QString> apply(const guard_rules::RuleSet &rules) override
    {
        if (!rules.blocking)
            return std::nullopt;
        return unavailable();
    }
    bool holds() const override { return false; }
};

} // namespace

std::unique_ptr<FirewallGuard> FirewallGuard::create() { return std::make_unique<NoGuard>(); }
