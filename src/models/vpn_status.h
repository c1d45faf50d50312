#pragma once

#include "models/enum_names.h"

#include <QObject>

namespace vpn_state {
Q_NAMESPACE

// Connection state; consumers compare positions (e.g. "at most connecting").
enum class VpnStatus {
    disconnected,  // no tunnel; the initial state
    connecting,    // a connect attempt is under way
    connected,     // the runner reported the tunnel up
    disconnecting, // a user-requested disconnect is under way
};
Q_ENUM_NS(VpnStatus)

enum class EngineType {
    speedAwg,    // "SPEED": AWG/WireGuard links, falling back to Hysteria2
    bunkerVless, // "BUNKER": VLESS links
};
Q_ENUM_NS(EngineType)
} // namespace vpn_state

using vpn_state::EngineType;
using vpn_state::VpnStatus;
