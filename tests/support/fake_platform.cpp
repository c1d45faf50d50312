#include "fake_platform.h"

#include <coroutine>

namespace {
struct Never {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};
} // namespace

QCoro::Task<RunnerResult> FakePlatform::connectVless(QString config)
{
    calls << QStringLiteral("connectVless:") + config;
    co_return connectResult;
}

QCoro::Task<RunnerResult> FakePlatform::connectAwg(QString conf)
{
    calls << QStringLiteral("connectAwg:") + conf;
    co_return connectResult;
}

QCoro::Task<RunnerResult> FakePlatform::disconnect()
{
    calls << QStringLiteral("disconnect");
    if (disconnectNeverCompletes)
        co_await Never{};
    co_return disconnectResult;
}

QCoro::Task<std::variant<QString, RunnerFailure>> FakePlatform::getLog()
{
    calls << QStringLiteral("getLog");
    co_return logResult;
}
