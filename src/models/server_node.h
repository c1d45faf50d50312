#pragma once

#include "models/server_health.h"
#include "models/server_tier.h"

#include <QString>
#include <optional>

// One location of the catalogue. Immutable: change by building a new value.
// Entries are matched by `id` everywhere; no other equality is defined.
class ServerNode {
public:
    ServerNode(QString id, QString code, QString name, QString country, ServerTier tier, int ms,
               ServerHealth health, std::optional<QString> vlessLink, std::optional<QString> awgLink,
               std::optional<QString> flag);

    // The catalogue's only entry until the subscription's locations come in: no location,
    // with no name, place or latency, and no link. Screens say the list is being fetched.
    static ServerNode placeholder();
    bool isPlaceholder() const;

    const QString &id() const { return _id; }
    const QString &code() const { return _code; }
    const QString &name() const { return _name; }
    const QString &country() const { return _country; }
    ServerTier tier() const { return _tier; }
    int ms() const { return _ms; }
    ServerHealth health() const { return _health; }
    const std::optional<QString> &vlessLink() const { return _vlessLink; }
    const std::optional<QString> &awgLink() const { return _awgLink; }
    const std::optional<QString> &flag() const { return _flag; }

    QString title() const;
    ServerNode copyWith(ServerHealth health, int ms) const;

private:
    QString _id;
    QString _code;
    QString _name;
    QString _country;
    ServerTier _tier;
    int _ms;
    ServerHealth _health;
    std::optional<QString> _vlessLink;
    std::optional<QString> _awgLink;
    std::optional<QString> _flag;
};

// One probe of the latency sweep; `ms` is none when nothing was measured.
struct ProbeResult {
    ServerHealth health;
    QString id;
    std::optional<int> ms;
};
