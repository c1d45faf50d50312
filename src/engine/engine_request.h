#pragma once

#include "models/vpn_status.h"

#include <QString>

// One connect: the engine, the subscription link it goes out through, and the note kept
// with the engine for a later run of the client that takes it over. A runner reads the
// link itself; nobody hands it a configuration.
struct EngineRequest {
    EngineType engine = EngineType::speedAwg;
    QString link;
    QString note;

    bool operator==(const EngineRequest &) const = default;
};
