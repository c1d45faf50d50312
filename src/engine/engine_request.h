#pragma once

#include "models/vpn_status.h"

#include <QString>
#include <QStringList>

// One connect: the engine, the subscription link it goes out through, the note kept with
// the engine for a later run of the client that takes it over, and what the client must
// reach while no tunnel is up ("host:port": its subscription and diagnostic servers, which
// the engine service's guard lets through then). A runner reads the link itself; nobody
// hands it a configuration.
struct EngineRequest {
    EngineType engine = EngineType::speedAwg;
    QString link;
    QString note;
    QStringList reach;

    bool operator==(const EngineRequest &) const = default;
};
