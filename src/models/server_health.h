#pragma once

#include "models/enum_names.h"

#include <QObject>

namespace server_state {
Q_NAMESPACE

// Order matters: colours and comparisons use the position.
enum class ServerHealth { live, stable, busy };
Q_ENUM_NS(ServerHealth)
} // namespace server_state

using server_state::ServerHealth;
