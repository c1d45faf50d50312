#include "fake_platform.h"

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

QStringList FakePlatform::connectCalls() const
{
    QStringList names;
    for (const QString &call : calls)
        if (call.startsWith(QLatin1String("connect")))
            names << call.section(QLatin1Char(':'), 0, 0);
    return names;
}

QCoro::Task<RunnerResult> FakePlatform::connectVless(QString config)
{
    calls << QStringLiteral("connectVless:") + config;
    co_return copyOf(connectResult);
}

QCoro::Task<RunnerResult> FakePlatform::connectAwg(QString conf)
{
    calls << QStringLiteral("connectAwg:") + conf;
    co_return copyOf(connectResult);
}

QCoro::Task<RunnerResult> FakePlatform::disconnect()
{
    calls << QStringLiteral("disconnect");
    if (disconnectNeverCompletes)
        co_await Never{};
    co_return copyOf(disconnectResult);
}

QCoro::Task<std::variant<QString, RunnerFailure>> FakePlatform::getLog()
{
    calls << QStringLiteral("getLog");
    co_return copyOf(logResult);
}
