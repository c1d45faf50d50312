#pragma once

#include "engine/engine_failure.h"

#include <QString>

// What went wrong with the connection, as a kind and its detail; `text()` is the
// sentence that reports carry and the main screen shows. A default value is no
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

    explicit operator bool() const { return kind != Kind::none; }
    bool operator==(const ConnectionError &) const = default;

    QString text() const;

    // What the user reads of an engine that failed.
    static ConnectionError ofEngine(const EngineFailure &failure);
};

// The sentence for an engine's failure: the screen's, the reports' ("error:" and it) and
// the log view's when the log cannot be read.
QString engineFailureText(const EngineFailure &failure);
