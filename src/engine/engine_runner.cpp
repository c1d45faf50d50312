#include "engine/engine_runner.h"

namespace {

EngineFailure noGuardHere()
{
    return {EngineFailure::Kind::noGuard,
            QStringLiteral("sing-box runs in this process, without lumiva-vpn-service"), std::nullopt};
}

} // namespace

QCoro::Task<> EngineRunner::stopProtecting() { co_await stop(); }

QCoro::Task<EngineOutcome> EngineRunner::configureGuard(bool allowLan, bool lockdown)
{
    static_cast<void>(allowLan);
    static_cast<void>(lockdown);
    co_return noGuardHere();
}

QCoro::Task<EngineOutcome> EngineRunner::unblock() { co_return noGuardHere(); }
