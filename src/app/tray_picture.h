#pragma once

#include "models/vpn_status.h"

#include <QIcon>

// The tray's picture of the connection: a dark disc with the client's shield, dim and
// hollow while disconnected, drawn in the engine's colour while a tunnel is being built,
// filled with it while the tunnel is up, and only faintly filled while the tunnel that
// is up carries no traffic (`stalled`). Painted at the sizes trays ask for.
QIcon trayPicture(VpnStatus status, EngineType engine, bool stalled);
