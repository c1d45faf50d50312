#pragma once

#include <QCoro/QCoroTask>
#include <memory>

// The coroutines one object starts. The object owns the scope as its last member,
// so the scope ends first, before anything a coroutine could touch. A coroutine asks
// `alive()` (or a Generation::Token, which also ends with its owner) after each wait
// and returns when its owner is gone: the wait itself may outlive the owner (a timer
// of the shared clock, a reply, a process), the rest of the coroutine does not run.
class TaskScope {
public:
    // Copied into a coroutine; true while the scope's owner lives.
    class Liveness {
    public:
        explicit operator bool() const { return !_owner.expired(); }

    private:
        friend class TaskScope;
        explicit Liveness(std::weak_ptr<const char> owner) : _owner(std::move(owner)) {}
        std::weak_ptr<const char> _owner;
    };

    TaskScope() = default;
    TaskScope(const TaskScope &) = delete;
    TaskScope &operator=(const TaskScope &) = delete;

    Liveness alive() const { return Liveness(_owner); }

    // Runs a coroutine nobody awaits. Its failures are values; an exception that
    // still comes out of it is a fault that ends it here, never in Qt's event loop.
    static void launch(QCoro::Task<> task);

private:
    std::shared_ptr<const char> _owner = std::make_shared<const char>('\0');
};
