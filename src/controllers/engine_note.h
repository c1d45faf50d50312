#pragma once

#include "models/server_node.h"
#include "models/vpn_status.h"

#include <QString>
#include <optional>

// What the controller keeps with an engine it starts (the runner records it beside the
// process): the engine type and the location it serves, so that a later run of the
// client that takes the engine over shows them again. No link and no key goes in.
struct EngineNote {
    EngineType engine = EngineType::speedAwg;
    ServerNode server = ServerNode::placeholder();

    QString text() const;
    // None for a text that is not a note.
    static std::optional<EngineNote> read(const QString &text);
};
