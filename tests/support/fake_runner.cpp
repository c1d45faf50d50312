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

QCoro::Task<EngineOutcome> FakeRunner::start(EngineRequest request)
{
    calls << QStringLiteral("start");
    starts << request;
    co_return copyOf(startResult);
}

QCoro::Task<> FakeRunner::stop()
{
    calls << QStringLiteral("stop");
    if (stopNeverCompletes)
        co_await Never{};
    current = {};
}

QCoro::Task<std::variant<QString, EngineFailure>> FakeRunner::log()
{
    calls << QStringLiteral("log");
    co_return copyOf(logResult);
}

QCoro::Task<std::optional<QString>> FakeRunner::adopt() { co_return copyOf(adoptNote); }

EngineFailure engine_failures::exited(int code, const QString &lastWords)
{
    return {EngineFailure::Kind::exited, lastWords, code};
}

EngineFailure engine_failures::of(EngineFailure::Kind kind, const QString &detail)
{
    return {kind, detail, std::nullopt};
}
