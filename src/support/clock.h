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
    static constexpr std::chrono::milliseconds unseenFrameInterval{250};

    // While the window cannot be seen (minimised), frames come four times a second
    // instead: animations keep their time, since every frame reads the clock, and
    // still end when due, within a quarter second, but nothing runs sixty times a
    // second for nobody.
    void setWindowUnseen(bool unseen);
    std::chrono::milliseconds currentFrameInterval() const
    {
        return _windowUnseen ? unseenFrameInterval : frameInterval;
    }

protected:
    // Frames must start running / may stop; called when the first ticker starts
    // and after the last one stops.
    virtual void framesNeeded(bool needed) = 0;
    // The interval between frames changed (see setWindowUnseen).
    virtual void frameIntervalChanged() {}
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
// runs only while a ticker is active (250 ms while the window is unseen).
class SystemClock : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    qint64 nowMs() const override;
    void singleShot(std::chrono::milliseconds delay, const QObject *context, Callback callback) override;

protected:
    void framesNeeded(bool needed) override;
    void frameIntervalChanged() override;

private:
    struct Impl;
    Impl *_impl;
};
