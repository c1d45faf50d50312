#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>

// Resumes a coroutine from the event loop on its next turn, after the events
// already waiting (sockets, timers, input) have had their go.
inline void resumeOnNextLoopTurn(std::coroutine_handle<> handle)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

// `co_await nextLoopTurn()`: lets the event loop run before a long stretch of work goes on.
struct NextLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { resumeOnNextLoopTurn(handle); }
    void await_resume() const noexcept {}
};

inline NextLoopTurn nextLoopTurn() { return {}; }
