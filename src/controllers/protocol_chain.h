#pragma once

#include "links/link_scheme.h"
#include "models/server_node.h"
#include "models/vpn_status.h"

#include <QList>
#include <QString>
#include <optional>

// The links a connect may go through, in the order they are tried when one cannot get
// through. The first is always the engine's own choice; SPEED then falls back to the
// subscription's Hysteria2 link and last to the location's VLESS link, the BUNKER engine's,
// since TLS over TCP gets through where UDP is blocked. BUNKER has nothing to fall back to.
namespace protocol_chain {

struct Candidate {
    QString link;
    LinkFamily family = LinkFamily::vless;

    bool operator==(const Candidate &) const = default;
};

// The subscription's own links, for a location that has none of a kind.
struct SubscriptionLinks {
    std::optional<QString> vless;
    std::optional<QString> awg;
    std::optional<QString> hysteria;
};

QList<Candidate> candidatesFor(EngineType engine, const ServerNode &server,
                               const SubscriptionLinks &subscription);

// Where a connect begins: the candidate of the family that got through last on this
// network, else the first.
qsizetype firstFor(const QList<Candidate> &chain, std::optional<LinkFamily> gotThroughHere);

// "AWG", "WireGuard", "Hysteria2", "VLESS": what the status names as the carrier.
QString nameOf(LinkFamily family);

} // namespace protocol_chain
