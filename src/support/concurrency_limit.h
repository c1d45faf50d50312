#pragma once

#include "support/loop_turn.h"

#include <coroutine>
#include <deque>

// At most `holders` at a time: `co_await limit.acquire()` waits for a free slot,
// `release()` hands it to the longest waiter, resumed on the next turn of the loop.
// Share it through a std::shared_ptr with every coroutine that may hold a slot, so it
// outlives them all.
class ConcurrencyLimit {
public:
    explicit ConcurrencyLimit(int holders) : _free(holders) {}

    struct Awaiter {
        ConcurrencyLimit *limit;
        bool await_ready() const noexcept
        {
            if (limit->_free == 0)
                return false;
            --limit->_free;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { limit->_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    Awaiter acquire() { return Awaiter{this}; }

    void release()
    {
        if (_waiters.empty()) {
            ++_free;
            return;
        }
        // The slot passes straight to the waiter: nobody can take it in between.
        resumeOnNextLoopTurn(_waiters.front());
        _waiters.pop_front();
    }

private:
    int _free;
    std::deque<std::coroutine_handle<>> _waiters;
};
