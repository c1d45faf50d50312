#pragma once

#include "engine/service_engine_runner.h"
#include "virtual_clock.h"

#include <QStringList>

// A client of the engine service, as the window's runner is one: what it hears of the
// engine, as "starting", "running" or "failed KIND". Its requests' deadlines are on a
// virtual clock, which passes only when a test moves it.
struct ServiceClient {
    VirtualClock clock;
    ServiceEngineRunner runner;
    QStringList told;

    explicit ServiceClient(const QString &socket);
    // Met within 5 s.
    bool met();
    EngineOutcome start(EngineType engine, const QString &link, const QString &note = {});
    QString log();
    // It has heard `what`, within 10 s.
    bool hears(const QString &what);
};
