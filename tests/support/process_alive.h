#pragma once

#include <QtGlobal>

// Whether process `pid` runs: not gone, and not merely waiting to be reaped (an engine
// taken over from an earlier run is no child of ours, and its exit leaves it to
// whoever reaps orphans here).
bool processAlive(qint64 pid);
