#include "support/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

void Clock::addActiveTicker(Ticker *ticker)
{
    if (std::find(_activeTickers.begin(), _activeTickers.end(), ticker) != _activeTickers.end())
        return;
    _activeTickers.push_back(ticker);
    if (_activeTickers.size() == 1 && !_windowUnseen)
        framesNeeded(true);
}

void Clock::removeActiveTicker(Ticker *ticker)
{
    auto it = std::find(_activeTickers.begin(), _activeTickers.end(), ticker);
    if (it == _activeTickers.end())
        return;
    _activeTickers.erase(it);
    if (_activeTickers.empty() && !_windowUnseen)
        framesNeeded(false);
}

void Clock::setWindowUnseen(bool unseen)
{
    if (unseen == _windowUnseen)
        return;
    _windowUnseen = unseen;
    if (hasActiveTickers())
        framesNeeded(!unseen);
}

void Clock::deliverFrame()
{
    const qint64 now = nowMs();
    // A tick may start or stop tickers; walk a snapshot and skip the ones gone meanwhile.
    const std::vector<Ticker *> snapshot = _activeTickers;
    for (Ticker *ticker : snapshot) {
        if (std::find(_activeTickers.begin(), _activeTickers.end(), ticker) != _activeTickers.end())
            ticker->_tick(now);
    }
}

Ticker::Ticker(Clock &clock, std::function<void(qint64)> onTick) : _clock(clock), _onTick(std::move(onTick))
{
}

Ticker::~Ticker() { stop(); }

void Ticker::start()
{
    _startedAt = _clock.nowMs();
    _active = true;
    _clock.addActiveTicker(this);
}

void Ticker::stop()
{
    if (!_active)
        return;
    _active = false;
    _clock.removeActiveTicker(this);
}

void Ticker::_tick(qint64 now)
{
    if (_active && _onTick)
        _onTick(now - _startedAt);
}

struct SystemClock::Impl {
    QElapsedTimer elapsed;
    QTimer frames;
};

SystemClock::SystemClock() : _impl(new Impl)
{
    _impl->elapsed.start();
    _impl->frames.setInterval(frameInterval);
    _impl->frames.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_impl->frames, &QTimer::timeout, [this] { deliverFrame(); });
}

SystemClock::~SystemClock() { delete _impl; }

qint64 SystemClock::nowMs() const { return _impl->elapsed.elapsed(); }

void SystemClock::singleShot(std::chrono::milliseconds delay, const QObject *context, Callback callback)
{
    if (context) {
        QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(callback));
    } else {
        QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(), std::move(callback));
    }
}

void SystemClock::framesNeeded(bool needed)
{
    if (needed)
        _impl->frames.start();
    else
        _impl->frames.stop();
}
