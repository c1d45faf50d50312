#pragma once

// Shared by the fuzz targets: the input as text, and checks that stop the run like a
// crash when a rule is broken.

#include "controllers/server_catalogue.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// The input bytes as UTF-8; malformed sequences become U+FFFD, as Qt reads them.
inline QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Stops the run with `rule` and the offending value; libFuzzer keeps the input.
inline void expect(bool holds, const char *rule, const QString &value = {})
{
    if (holds)
        return;
    std::fprintf(stderr, "rule broken: %s\nvalue: %s\n", rule, qPrintable(value));
    std::abort();
}

// The catalogue built from `links` must name, rank and flag every named VLESS link.
inline void checkCatalogue(const QList<ParsedLink> &links)
{
    const QList<ServerNode> servers = ServerCatalogue::buildServersFromLinks(links);
    static const QStringList tiers{QStringLiteral("ОСНОВНОЙ"), QStringLiteral("ПРИВАТНЫЙ"),
                                   QStringLiteral("ПРО"), QStringLiteral("МАКС")};
    for (const ServerNode &server : servers) {
        expect(tiers.contains(storedName(server.tier())), "every tier is one of the four labels",
               storedName(server.tier()));
        expect(!server.name().isEmpty(), "every entry has a name", server.id());
    }
    const auto named = std::count_if(links.begin(), links.end(), [](const ParsedLink &link) {
        return link.isVless() && !link.remark.isEmpty();
    });
    expect(servers.size() == named, "one entry per named VLESS link", QString::number(servers.size()));
    for (qsizetype position = 0; position < servers.size(); ++position)
        expect(servers[position].id() == QStringLiteral("sub-%1").arg(position), "ids follow positions",
               servers[position].id());
}

} // namespace fuzz
