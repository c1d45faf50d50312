#pragma once

#include "support/clock.h"

// Time stands still: no timer of the code under measurement ever fires.
class StillClock : public Clock {
public:
    qint64 nowMs() const override { return 0; }
    void singleShot(std::chrono::milliseconds, const QObject *, Callback) override {}

protected:
    void framesNeeded(bool) override {}
};
