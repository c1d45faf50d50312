#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <memory>
#include <vector>

// Coroutines parked until something finishes. Each waiter learns whether the
// thing completed (true) or was interrupted (false). Resumption is posted to the
// event loop so that a command that interrupts a wait never re-enters the waiter.
class WaitList {
public:
    struct Slot {
        std::coroutine_handle<> handle;
        bool completed = false;
    };

    struct Awaiter {
        WaitList *list;
        std::shared_ptr<Slot> slot = std::make_shared<Slot>();
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            slot->handle = handle;
            list->_slots.push_back(slot);
        }
        bool await_resume() const noexcept { return slot->completed; }
    };

    Awaiter wait() { return Awaiter{this}; }

    void resumeAll(bool completed)
    {
        std::vector<std::shared_ptr<Slot>> parked;
        parked.swap(_slots);
        for (auto &slot : parked) {
            slot->completed = completed;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [slot] { slot->handle.resume(); }, Qt::QueuedConnection);
        }
    }

    bool empty() const { return _slots.empty(); }

private:
    std::vector<std::shared_ptr<Slot>> _slots;
};
