#pragma once

#include "engine/engine_failure.h"

#include <QString>

// What went wrong with the connection, as a kind and its detail; `text()` is the
// developer's account of it, which the reports and the log carry and the error panel
// shows under "Подробнее". What the user reads is FailureWording's. A default value is no
// error. The shared-exit kind is a notice rather than a failure: SPEED found no AWG
// link of the location's own and goes out through the subscription's shared node.
struct ConnectionError {
    enum class Kind {
        none,
        engine,         // the engine failed (engineFailureText); detail: its text
        noLink,         // nothing to connect with; detail: the engine and the links known
        awgUnreadable,  // an AWG-family link that gives no WireGuard configuration
        linkUnreadable, // another link that gives no document; detail: the link's start
        startTimeout,   // sing-box did not come up in 25 s; detail: the end of its log
        sharedExit,     // detail: the selected location's name
        noTraffic,      // the tunnel is up and its exit does not answer
    };

    Kind kind = Kind::none;
    QString detail;
    // Which failure of the engine, for Kind::engine: the user's sentence depends on it.
    std::optional<EngineFailure::Kind> engineFailure;

    explicit operator bool() const { return kind != Kind::none; }
    bool operator==(const ConnectionError &) const = default;

    QString text() const;

    static ConnectionError ofEngine(const EngineFailure &failure);
};

// The developer's account of an engine's failure: the reports' ("error:" and it) and the
// log view's when the log cannot be read.
QString engineFailureText(const EngineFailure &failure);
