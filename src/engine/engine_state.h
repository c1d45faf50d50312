#pragma once

#include "engine/tunnel_interface.h"

#include <optional>

// Where the engine stands.
struct EngineState {
    enum class Phase {
        idle,     // no engine runs for this client
        starting, // an engine was asked for and has not yet reported its TUN device up
        running,  // the tunnel is up
    };

    Phase phase = Phase::idle;
    std::optional<TunnelInterface> tunnel; // while running, when sing-box named its device

    bool operator==(const EngineState &) const = default;
};
