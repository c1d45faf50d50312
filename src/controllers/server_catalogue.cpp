// Catalogue rules: subscription links become locations with names, tiers, flags and AWG pairs.
#include "controllers/server_catalogue.h"

#include "controllers/awg_map.h"
#include "controllers/location_flags.h"
#include "links/link_scheme.h"
#include "support/unicode_pattern.h"

#include <QHash>
#include <algorithm>

namespace {

// A parenthesised group without nested closing brackets, with the white space before it.
const QRegularExpression &parenthesisedGroup()
{
    static const QRegularExpression pattern =
        unicodePattern(whiteSpaceClass() + QStringLiteral("*\\([^)]*\\)"));
    return pattern;
}

// The last parenthesised group and the white space around it, when it ends the text.
const QRegularExpression &closingGroup()
{
    static const QRegularExpression pattern = unicodePattern(
        whiteSpaceClass() + QStringLiteral("*\\([^)]*\\)") + whiteSpaceClass() + QStringLiteral("*$"));
    return pattern;
}

// "Amsterdam (Bunker)" is shown as "Amsterdam"; a name that is only a group stays whole.
QString displayName(const QString &remark)
{
    QString shortName = remark;
    if (const QRegularExpressionMatch group = closingGroup().match(remark); group.hasMatch())
        shortName.remove(group.capturedStart(), group.capturedLength());
    shortName = shortName.trimmed();
    return shortName.isEmpty() ? remark : shortName;
}

struct TierRow {
    QStringView keywords[2];
    ServerTier tier;
};

// Earlier rows win: "Bunker Speed" is private, "Whitelist Max" is pro.
constexpr TierRow tierRows[] = {
    {{u"bunker", u"бункер"}, ServerTier::privateTier},
    {{u"speed", u"спид"}, ServerTier::main},
    {{u"белые списки", u"whitelist"}, ServerTier::pro},
    {{u"max", u"макс"}, ServerTier::max},
};
constexpr ServerTier defaultTier = ServerTier::main;

} // namespace

QString ServerCatalogue::normalizeRemark(const QString &text)
{
    // simplified() trims and turns every run of white space into one blank.
    return text.toLower().simplified();
}

QString ServerCatalogue::remarkCore(const QString &text)
{
    return QString(text).remove(parenthesisedGroup()).trimmed();
}

std::optional<QString> ServerCatalogue::findAwgForRemark(const QString &remark, const AwgMap &map)
{
    const QString key = normalizeRemark(remark);
    if (auto link = map.linkFor(key))
        return link;
    if (const QString core = remarkCore(key); !core.isEmpty()) {
        if (auto link = map.firstWithCore(core))
            return link;
    }
    return map.firstOverlapping(key);
}

ServerTier ServerCatalogue::tierFromRemark(const QString &remark)
{
    const QString lowered = remark.toLower();
    for (const TierRow &row : tierRows) {
        for (QStringView keyword : row.keywords) {
            if (lowered.contains(keyword))
                return row.tier;
        }
    }
    return defaultTier;
}

QString ServerCatalogue::flagFromRemark(const QString &remark) { return locationFlag(remark); }

QList<ServerNode> ServerCatalogue::buildServersFromLinks(const QList<ParsedLink> &links)
{
    AwgMap awgMap;
    for (const ParsedLink &link : links) {
        const std::optional<LinkFamily> family = familyOf(link.link);
        if (family && carriesWireGuardConfiguration(*family) && !link.remark.isEmpty())
            awgMap.insert(normalizeRemark(link.remark), link.link);
    }

    QList<ServerNode> servers;
    for (const ParsedLink &link : links) {
        if (!link.isVless() || link.remark.isEmpty())
            continue;
        const int position = int(servers.size());
        servers.append(ServerNode(QStringLiteral("sub-%1").arg(position),
                                  QStringLiteral("%1").arg(position, 2, 10, QLatin1Char('0')),
                                  displayName(link.remark), QString(), tierFromRemark(link.remark), Latency(),
                                  link.link, findAwgForRemark(link.remark, awgMap),
                                  flagFromRemark(link.remark)));
    }
    return servers;
}

QList<ServerNode> ServerCatalogue::keepLatencies(QList<ServerNode> servers, const QList<ServerNode> &previous)
{
    QHash<QString, const ServerNode *> probed; // the later entry of a shared id wins, as in a sweep
    for (const ServerNode &entry : previous) {
        if (entry.latency() != Latency())
            probed.insert(entry.id(), &entry);
    }
    if (probed.isEmpty())
        return servers;
    for (ServerNode &entry : servers) {
        const ServerNode *before = probed.value(entry.id());
        if (before && before->vlessLink() == entry.vlessLink())
            entry = entry.withLatency(before->latency());
    }
    return servers;
}

QList<ServerNode> ServerCatalogue::sortedByLatency(QList<ServerNode> servers)
{
    std::stable_sort(servers.begin(), servers.end(), [](const ServerNode &first, const ServerNode &second) {
        return sortsBeforeByLatency(first.latency(), second.latency());
    });
    return servers;
}
