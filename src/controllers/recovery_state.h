#pragma once

#include "controllers/connection_error.h"

#include <QMetaType>
#include <optional>

// The client bringing a tunnel back by itself: after the engine died, a start failed or the
// exit stopped answering, until a tunnel's exit answers again or the user says otherwise.
// The status is `connecting`, or `connected` while a new tunnel is being tried; the guard
// holds throughout.
struct RecoveryState {
    bool active = false;
    int attempt = 0;       // the reconnect under way or next, from 1
    ConnectionError cause; // what failed last
    // Clock::nowMs() of the next attempt while it waits; none while one runs.
    std::optional<qint64> nextAttemptAtMs;
    // The location has another protocol left to try now.
    bool canSwitchProtocol = false;

    bool operator==(const RecoveryState &) const = default;
};
Q_DECLARE_METATYPE(RecoveryState)
