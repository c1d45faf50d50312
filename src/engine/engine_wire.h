#pragma once

#include "engine/engine_failure.h"
#include "engine/engine_state.h"
#include "engine/guard_status.h"

#include <QJsonObject>
#include <optional>

// The engine's states and failures as lumiva-vpn-service's messages carry them, read the
// same way at both ends. A message that names no known phase or kind is none.
namespace engine_wire {

QJsonObject stateToJson(const EngineState &state);
std::optional<EngineState> stateFromJson(const QJsonObject &json);

QJsonObject failureToJson(const EngineFailure &failure);
std::optional<EngineFailure> failureFromJson(const QJsonObject &json);

QJsonObject guardToJson(const GuardStatus &guard);
GuardStatus guardFromJson(const QJsonObject &json);

} // namespace engine_wire
