#include "controllers/protocol_chain.h"

#include <algorithm>

namespace protocol_chain {

QList<Candidate> candidatesFor(EngineType engine, const ServerNode &server,
                               const SubscriptionLinks &subscription)
{
    const std::optional<QString> vless = server.vlessLink() ? server.vlessLink() : subscription.vless;
    QList<Candidate> chain;
    // A link whose scheme says nothing is taken for what its place says it is; reading it
    // then fails with the link quoted.
    const auto add = [&chain](const std::optional<QString> &link, LinkFamily meant) {
        if (link &&
            std::none_of(chain.cbegin(), chain.cend(), [&](const Candidate &c) { return c.link == *link; }))
            chain.append({*link, familyOf(*link).value_or(meant)});
    };
    if (engine == EngineType::bunkerVless) {
        add(vless, LinkFamily::vless);
        return chain;
    }
    add(server.awgLink() ? server.awgLink() : subscription.awg, LinkFamily::awg);
    add(subscription.hysteria, LinkFamily::hysteria2);
    add(vless, LinkFamily::vless);
    return chain;
}

qsizetype firstFor(const QList<Candidate> &chain, std::optional<LinkFamily> gotThroughHere)
{
    if (gotThroughHere) {
        for (qsizetype i = 0; i < chain.size(); ++i) {
            if (chain.at(i).family == *gotThroughHere)
                return i;
        }
    }
    return 0;
}

QString nameOf(LinkFamily family)
{
    switch (family) {
    case LinkFamily::awg: return QStringLiteral("AWG");
    case LinkFamily::wireguard: return QStringLiteral("WireGuard");
    case LinkFamily::hysteria2: return QStringLiteral("Hysteria2");
    case LinkFamily::vless: return QStringLiteral("VLESS");
    }
    return {};
}

} // namespace protocol_chain
