#pragma once

#include <cstdint>
#include <memory>

// Numbers the attempts of one kind of work (a connect, a latency sweep, an engine
// launch). Work takes a token when it begins and asks it after every wait whether it
// is still the newest attempt. A newer attempt, or the end of the owner, makes it
// superseded: it drops what it has instead of acting on a state that moved on.
// Superseded work is never interrupted mid-step; it finds out at its next check.
class Generation {
public:
    class Token {
    public:
        Token() = default;
        // False once a newer attempt began or the owner of the generation is gone.
        bool current() const
        {
            const std::shared_ptr<const std::uint64_t> counter = _counter.lock();
            return counter && *counter == _value;
        }

    private:
        friend class Generation;
        Token(std::weak_ptr<const std::uint64_t> counter, std::uint64_t value)
            : _counter(std::move(counter)),
              _value(value)
        {
        }

        std::weak_ptr<const std::uint64_t> _counter;
        std::uint64_t _value = 0;
    };

    Generation() = default;
    Generation(const Generation &) = delete;
    Generation &operator=(const Generation &) = delete;

    // Begins an attempt: every earlier token stops being current.
    Token next()
    {
        ++*_counter;
        return newest();
    }
    // The newest attempt's token, without beginning one.
    Token newest() const { return Token(_counter, *_counter); }

private:
    std::shared_ptr<std::uint64_t> _counter = std::make_shared<std::uint64_t>(0);
};
