#include "virtual_clock.h"

#include <QCoreApplication>
#include <QTest>

void VirtualClock::singleShot(std::chrono::milliseconds delay, const QObject *context, Callback callback)
{
    _timers.emplace(std::make_pair(_now + delay.count(), _sequence++),
                    Timer{context != nullptr, context, std::move(callback)});
}

void VirtualClock::settle()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void VirtualClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = _now + by.count();
    settle();
    while (true) {
        const qint64 timerDue = _timers.empty() ? -1 : _timers.begin()->first.first;
        const qint64 frameDue = framesRunning() ? _nextFrame : -1;
        qint64 due = -1;
        if (timerDue >= 0 && timerDue <= target)
            due = timerDue;
        if (frameDue >= 0 && frameDue <= target && (due < 0 || frameDue < due))
            due = frameDue;
        if (due < 0)
            break;
        _now = due;
        if (due == frameDue && (timerDue < 0 || frameDue < timerDue)) {
            _nextFrame = _now + frameInterval.count();
            ++_frames;
            deliverFrame();
        } else {
            auto node = _timers.extract(_timers.begin());
            Timer &timer = node.mapped();
            if (!timer.guarded || timer.context)
                timer.callback();
        }
        settle();
    }
    _now = target;
    settle();
}

void VirtualClock::framesNeeded(bool needed) { _nextFrame = needed ? _now + frameInterval.count() : -1; }

bool VirtualClock::runUntil(const std::function<bool()> &done)
{
    using namespace std::chrono_literals;
    for (int i = 0; i < 500 && !done(); ++i) {
        advance(20ms);
        QTest::qWait(5);
    }
    return done();
}
