#pragma once

#include "models/server_node.h"
#include "models/vpn_status.h"

#include <QString>
#include <optional>

// What the controller keeps with an engine it starts (the runner records it beside the
// process): the engine type, the location it goes out through and that location's
// "host:port", so that a later run of the client that takes the engine over shows them
// again and finds the location in a subscription reissued meanwhile. No link and no key
// goes in, and each text the service supplied is cut short: the note stays small. The
// location's latency is not taken back from a note: it is measured again.
struct EngineNote {
    EngineType engine = EngineType::speedAwg;
    ServerNode server = ServerNode::placeholder();
    std::optional<QString> endpoint;

    QString text() const;
    // None for a text that is not a note.
    static std::optional<EngineNote> read(const QString &text);
};
