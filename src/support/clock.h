#pragma once

#include <QPointer>
#include <QtGlobal>
#include <chrono>
#include <coroutine>
#include <functional>
#include <vector>

class Ticker;

// Every wait and timer of the client goes through a Clock, so tests can run the
// 25 s guards and 10 s sweeps on virtual time. Frames are delivered to active
// tickers only; with no ticker active nothing runs at all.
class Clock {
public:
    using Callback = std::function<void()>;

    virtual ~Clock() = default;

    // Monotonic milliseconds.
    virtual qint64 nowMs() const = 0;

    // Runs `callback` once after `delay`; dropped when `context` is destroyed first
    // (a null context means no guard).
    virtual void singleShot(std::chrono::milliseconds delay, const QObject *context, Callback callback) = 0;

    struct SleepAwaiter {
        Clock *clock;
        std::chrono::milliseconds delay;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            clock->singleShot(delay, nullptr, [handle] { handle.resume(); });
        }
        void await_resume() const noexcept {}
    };

    // `co_await clock.sleep(300ms)` inside a coroutine.
    SleepAwaiter sleep(std::chrono::milliseconds delay) { return {this, delay}; }

    void addActiveTicker(Ticker *ticker);
    void removeActiveTicker(Ticker *ticker);
    bool hasActiveTickers() const { return !_activeTickers.empty(); }

    static constexpr std::chrono::milliseconds frameInterval{16};

    // While the window cannot be seen (hidden into the tray, minimised, covered)
    // no frame runs at all: a client left connected in the tray for hours must not
    // wake sixty times a second for nobody. Animations keep their time, since every
    // frame reads the clock, and take up where they would be once the window is
    // seen again; nothing but what is painted may wait on a frame.
    void setWindowUnseen(bool unseen);
    bool windowUnseen() const { return _windowUnseen; }
    // Whether frames run now: a ticker is active and the window can be seen.
    bool framesRunning() const { return hasActiveTickers() && !_windowUnseen; }

protected:
    // Frames must start running / may stop; called whenever framesRunning() turns.
    virtual void framesNeeded(bool needed) = 0;
    void deliverFrame();

private:
    std::vector<Ticker *> _activeTickers;
    bool _windowUnseen = false;
};

// Frame ticker: calls onTick(elapsed ms since start) on every frame while active.
class Ticker {
public:
    Ticker(Clock &clock, std::function<void(qint64)> onTick);
    ~Ticker();
    Ticker(const Ticker &) = delete;
    Ticker &operator=(const Ticker &) = delete;

    void start();
    void stop();
    bool isActive() const { return _active; }

private:
    friend class Clock;
    void _tick(qint64 now);

    Clock &_clock;
    std::function<void(qint64)> _onTick;
    qint64 _startedAt = 0;
    bool _active = false;
};

// The real clock: QTimer for one-shots, a 16 ms precise timer for frames that
// runs only while a ticker is active and the window can be seen.
class SystemClock : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    qint64 nowMs() const override;
    void singleShot(std::chrono::milliseconds delay, const QObject *context, Callback callback) override;

protected:
    void framesNeeded(bool needed) override;

private:
    struct Impl;
    Impl *_impl;
};
