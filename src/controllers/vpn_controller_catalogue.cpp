// Catalogue rules: subscription links become locations with names, tiers, flags and AWG pairs.
#include "controllers/vpn_controller.h"

#include "controllers/awg_map.h"
#include "controllers/location_flags.h"
#include "support/unicode_pattern.h"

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

bool isAwgFamily(const QString &link)
{
    return link.startsWith(QLatin1String("awg://")) || link.startsWith(QLatin1String("wireguard://")) ||
           link.startsWith(QLatin1String("amnezia://"));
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
    QStringView label;
};

// Earlier rows win: "Bunker Speed" is private, "Whitelist Max" is pro.
constexpr TierRow tierRows[] = {
    {{u"bunker", u"бункер"}, u"ПРИВАТНЫЙ"},
    {{u"speed", u"спид"}, u"ОСНОВНОЙ"},
    {{u"белые списки", u"whitelist"}, u"ПРО"},
    {{u"max", u"макс"}, u"МАКС"},
};
constexpr QStringView defaultTier = u"ОСНОВНОЙ";

} // namespace

QString VpnController::_normalizeRemark(const QString &text)
{
    // simplified() trims and turns every run of white space into one blank.
    return text.toLower().simplified();
}

QString VpnController::_remarkCore(const QString &text)
{
    return QString(text).remove(parenthesisedGroup()).trimmed();
}

std::optional<QString> VpnController::_findAwgForRemark(const QString &remark, const AwgMap &map)
{
    const QString key = _normalizeRemark(remark);
    if (auto link = map.linkFor(key))
        return link;
    if (const QString core = _remarkCore(key); !core.isEmpty()) {
        if (auto link = map.firstWithCore(core))
            return link;
    }
    return map.firstOverlapping(key);
}

QString VpnController::_tierFromRemark(const QString &remark)
{
    const QString lowered = remark.toLower();
    for (const TierRow &row : tierRows) {
        for (QStringView keyword : row.keywords) {
            if (lowered.contains(keyword))
                return row.label.toString();
        }
    }
    return defaultTier.toString();
}

QString VpnController::_flagFromRemark(const QString &remark) { return locationFlag(remark); }

void VpnController::_buildServersFromLinks(const QList<ParsedLink> &links)
{
    AwgMap awgMap;
    for (const ParsedLink &link : links) {
        if (isAwgFamily(link.link) && !link.remark.isEmpty())
            awgMap.insert(_normalizeRemark(link.remark), link.link);
    }

    QList<ServerNode> servers;
    for (const ParsedLink &link : links) {
        if (!link.isVless() || link.remark.isEmpty())
            continue;
        const int position = int(servers.size());
        servers.append(ServerNode(QStringLiteral("sub-%1").arg(position),
                                  QStringLiteral("%1").arg(position, 2, 10, QLatin1Char('0')),
                                  displayName(link.remark), QString(), _tierFromRemark(link.remark),
                                  25 + 8 * position, ServerHealth::live, link.link,
                                  _findAwgForRemark(link.remark, awgMap), _flagFromRemark(link.remark)));
    }
    // No named VLESS link: the catalogue and the choice the user made stay as they are.
    if (servers.isEmpty())
        return;
    _servers = std::move(servers);
    _selectedServer = _servers.first();
    _notifyListeners();
}
