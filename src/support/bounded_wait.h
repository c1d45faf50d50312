#pragma once

#include "support/clock.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <memory>
#include <optional>

namespace bounded_wait_detail {

template <typename T>
struct State {
    std::optional<T> result;
    bool settled = false;
    std::coroutine_handle<> waiter;

    void settle()
    {
        if (settled)
            return;
        settled = true;
        if (waiter)
            waiter.resume();
    }
};

template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<State<T>> state)
{
    try {
        T value = co_await std::move(task);
        if (!state->settled)
            state->result = std::move(value);
    } catch (...) {
        // The bounded wait reports "no result"; the failure itself is the caller's to ignore.
    }
    state->settle();
}

// Holds a plain pointer (the waiting frame keeps the state alive): g++ 12 runs a
// stray destructor on a braced awaiter temporary inside co_await.
template <typename T>
struct Awaiter {
    State<T> *state;
    bool await_ready() const noexcept { return state->settled; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
    std::optional<T> await_resume() { return std::move(state->result); }
};

} // namespace bounded_wait_detail

// Waits for `task` but at most `limit`; the task itself runs on to its end. Gives
// the task's value, or none after the limit or when the task failed.
template <typename T>
QCoro::Task<std::optional<T>> boundedWait(Clock &clock, QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    using namespace bounded_wait_detail;
    auto state = std::make_shared<State<T>>();
    runInto(std::move(task), state);
    if (!state->settled)
        clock.singleShot(limit, nullptr, [state] { state->settle(); });
    co_return co_await Awaiter<T>{state.get()};
}

// The same for a task without a value: true when it ended within the limit.
inline QCoro::Task<bool> boundedWait(Clock &clock, QCoro::Task<> task, std::chrono::milliseconds limit)
{
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    auto result = co_await boundedWait(clock, wrapped(std::move(task)), limit);
    co_return result.has_value();
}
