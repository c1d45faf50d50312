#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <coroutine>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace when_all_detail {

template <typename T>
struct State {
    std::vector<std::optional<T>> results;
    std::size_t pending = 0;
    std::exception_ptr failure;
    std::coroutine_handle<> waiter;
};

template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<State<T>> state, std::size_t index)
{
    try {
        state->results[index] = co_await std::move(task);
    } catch (...) {
        if (!state->failure)
            state->failure = std::current_exception();
    }
    if (--state->pending == 0 && state->waiter)
        state->waiter.resume();
}

// Holds a plain pointer (the waiting frame keeps the state alive): g++ 12 runs a
// stray destructor on a braced awaiter temporary inside co_await.
template <typename T>
struct Awaiter {
    State<T> *state;
    bool await_ready() const noexcept { return state->pending == 0; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
    void await_resume() const noexcept {}
};

} // namespace when_all_detail

// Waits until every task of the list has finished (they all run at once, since a
// task starts when it is created) and gives their results in list order. When a
// task failed, the wait fails with the first failure, after all the others ended.
template <typename T>
QCoro::Task<QList<T>> whenAll(std::vector<QCoro::Task<T>> tasks)
{
    using namespace when_all_detail;
    auto state = std::make_shared<State<T>>();
    state->results.resize(tasks.size());
    state->pending = tasks.size();
    for (std::size_t index = 0; index < tasks.size(); ++index)
        collect(std::move(tasks[index]), state, index);
    co_await Awaiter<T>{state.get()};
    if (state->failure)
        std::rethrow_exception(state->failure);
    QList<T> results;
    results.reserve(qsizetype(state->results.size()));
    for (std::optional<T> &result : state->results)
        results.append(std::move(*result));
    co_return results;
}
