#pragma once

#include <QString>

// Connection state; consumers compare positions (e.g. "at most connecting").
enum class VpnStatus {
    disconnected,  // no tunnel; the initial state
    connecting,    // a connect attempt is under way
    connected,     // the runner reported the tunnel up
    disconnecting, // a user-requested disconnect is under way
};

enum class EngineType {
    speedAwg,    // "SPEED": AWG/WireGuard links, falling back to Hysteria2
    bunkerVless, // "BUNKER": VLESS links
};

QString bareName(VpnStatus value);
QString textForm(VpnStatus value);
QString bareName(EngineType value);
QString textForm(EngineType value);
