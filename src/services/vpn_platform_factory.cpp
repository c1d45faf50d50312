#include "services/vpn_platform.h"

namespace {
// Stands in until the child-process runner is in place.
class UnavailablePlatform : public VpnPlatform {
public:
    QCoro::Task<RunnerResult> connectVless(QString) override { co_return missing(); }
    QCoro::Task<RunnerResult> connectAwg(QString) override { co_return missing(); }
    QCoro::Task<RunnerResult> disconnect() override { co_return std::nullopt; }
    QCoro::Task<std::variant<QString, RunnerFailure>> getLog() override { co_return QString(); }

private:
    static RunnerFailure missing() { return RunnerFailure::missingImplementation(QStringLiteral("runner")); }
};
} // namespace

std::unique_ptr<VpnPlatform> VpnPlatform::create(Clock &)
{
    return std::make_unique<UnavailablePlatform>();
}
