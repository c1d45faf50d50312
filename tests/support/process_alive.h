#pragma once

#include <QString>
#include <QtGlobal>

// Whether process `pid` runs: not gone, and not merely waiting to be reaped (an engine
// taken over from an earlier run is no child of ours, and its exit leaves it to
// whoever reaps orphans here).
bool processAlive(qint64 pid);

// The pid of the last stand-in engine whose start line ("standin pid N") is in `log`;
// -1 when there is none.
qint64 standinPid(const QString &log);
