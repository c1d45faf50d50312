#pragma once

#include "links/link_scheme.h"
#include "models/server_node.h"

#include <QMetaType>
#include <QString>

// What the live tunnel goes through, from the connect that starts it (or the record of an
// engine taken over) until the status is disconnected. It differs from the selection when
// SPEED goes out through the subscription's shared node, and while a new selection is
// being connected.
struct TunnelExit {
    ServerNode server = ServerNode::placeholder(); // the location whose link the engine runs
    // False: a tunnel taken over from an earlier run whose location the subscription no
    // longer lists.
    bool listed = true;
    // Shown under the status while this tunnel lives; empty for none. Today: SPEED's
    // shared-node notice.
    QString notice;
    // What carries the traffic: the family of the link the engine runs. It differs from the
    // engine's own first choice after a fallback (SPEED over Hysteria2, or over VLESS).
    std::optional<LinkFamily> carrier;
};
Q_DECLARE_METATYPE(TunnelExit)
