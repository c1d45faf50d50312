#pragma once

#include "models/latency.h"
#include "models/server_tier.h"

#include <QString>
#include <optional>

// One location of the catalogue. Immutable: change by building a new value.
// Entries are matched by `id` everywhere; no other equality is defined. Its latency is
// what the probes found, unmeasured until one of them answers or fails.
class ServerNode {
public:
    ServerNode(QString id, QString code, QString name, QString country, ServerTier tier, Latency latency,
               std::optional<QString> vlessLink, std::optional<QString> awgLink, std::optional<QString> flag);

    // The catalogue's only entry until the subscription's locations come in: no location,
    // with no name, place or latency, and no link. Screens say the list is being fetched.
    static ServerNode placeholder();
    bool isPlaceholder() const;

    const QString &id() const { return _id; }
    const QString &code() const { return _code; }
    const QString &name() const { return _name; }
    const QString &country() const { return _country; }
    ServerTier tier() const { return _tier; }
    const Latency &latency() const { return _latency; }
    const std::optional<QString> &vlessLink() const { return _vlessLink; }
    const std::optional<QString> &awgLink() const { return _awgLink; }
    const std::optional<QString> &flag() const { return _flag; }

    QString title() const;
    ServerNode withLatency(Latency latency) const;

private:
    QString _id;
    QString _code;
    QString _name;
    QString _country;
    ServerTier _tier;
    Latency _latency;
    std::optional<QString> _vlessLink;
    std::optional<QString> _awgLink;
    std::optional<QString> _flag;
};

// One probe of the latency sweep: the entry, the VLESS link whose host and port it
// reached, and what it found (a time, or no answer).
struct ProbeResult {
    QString id;
    std::optional<QString> link;
    Latency latency;
};
