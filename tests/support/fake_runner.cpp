#include "fake_runner.h"

#include <coroutine>

namespace {
struct Never {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};
// QCoro 0.8 moves from an lvalue handed to co_return, which would empty the
// scripted result after its first use; every answer is therefore a fresh copy.
template <typename T>
T copyOf(const T &value)
{
    return value;
}
} // namespace

void FakeRunner::tell(EngineState state)
{
    current = state;
    emit stateChanged(state);
}

void FakeRunner::fail(EngineFailure failure)
{
    current = {};
    emit failed(failure);
}

void FakeRunner::setGuard(GuardStatus guard)
{
    guardStatus = guard;
    emit guardChanged(guard);
}

QCoro::Task<EngineOutcome> FakeRunner::start(EngineRequest request)
{
    calls << QStringLiteral("start");
    starts << request;
    co_return copyOf(startResult);
}

QCoro::Task<> FakeRunner::stop() { co_await _stopAs(QStringLiteral("stop")); }

QCoro::Task<> FakeRunner::stopProtecting() { co_await _stopAs(QStringLiteral("stopProtecting")); }

QCoro::Task<> FakeRunner::_stopAs(QString call)
{
    calls << call;
    if (stopNeverCompletes)
        co_await Never{};
    if (holdStops)
        co_await stopGate.wait();
    current = {};
}

QCoro::Task<std::variant<QString, EngineFailure>> FakeRunner::log()
{
    calls << QStringLiteral("log");
    co_return copyOf(logResult);
}

QCoro::Task<std::optional<QString>> FakeRunner::adopt()
{
    if (holdAdopt)
        co_await adoptGate.wait();
    co_return copyOf(adoptNote);
}

QCoro::Task<EngineOutcome> FakeRunner::configureGuard(bool allowLan, bool lockdown)
{
    calls << QStringLiteral("configureGuard");
    guardSettings.append({allowLan, lockdown});
    if (!guardStatus.available)
        co_return co_await EngineRunner::configureGuard(allowLan, lockdown);
    if (!guardResult) {
        GuardStatus configured = guardStatus;
        configured.allowLan = allowLan;
        configured.lockdown = lockdown;
        setGuard(configured);
    }
    co_return copyOf(guardResult);
}

QCoro::Task<EngineOutcome> FakeRunner::unblock()
{
    calls << QStringLiteral("unblock");
    if (!guardStatus.available)
        co_return co_await EngineRunner::unblock();
    if (!guardResult) {
        GuardStatus lifted = guardStatus;
        lifted.holding = false;
        lifted.lockdown = false;
        setGuard(lifted);
    }
    co_return copyOf(guardResult);
}

EngineFailure engine_failures::exited(int code, const QString &lastWords)
{
    return {EngineFailure::Kind::exited, lastWords, code};
}

EngineFailure engine_failures::of(EngineFailure::Kind kind, const QString &detail)
{
    return {kind, detail, std::nullopt};
}
