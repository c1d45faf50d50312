/*
 * Finds a link's scheme and family by testing its beginning against one table, so the two answers
 * come from the same row and cannot disagree. The display name is cut out separately and does not
 * depend on the scheme being known. A new scheme needs a row here as well as its enumerator, or
 * its links match nothing.
 */
#include "links/link_scheme.h"

#include "support/text_codecs.h"

namespace {

struct SchemeRow {
    QLatin1StringView prefix;
    LinkScheme scheme;
    LinkFamily family;
};

constexpr SchemeRow schemeRows[] = {
    {QLatin1StringView("vless://"), LinkScheme::vless, LinkFamily::vless},
    {QLatin1StringView("hysteria2://"), LinkScheme::hysteria2, LinkFamily::hysteria2},
    {QLatin1StringView("wireguard://"), LinkScheme::wireguard, LinkFamily::wireguard},
    {QLatin1StringView("awg://"), LinkScheme::awg, LinkFamily::awg},
    {QLatin1StringView("amnezia://"), LinkScheme::amnezia, LinkFamily::awg},
};

// The pointer goes into the constant table, so it stays valid for the whole run; null when no
// prefix fits.
const SchemeRow *rowOf(QStringView link)
{
    for (const SchemeRow &row : schemeRows) {
        if (link.startsWith(row.prefix))
            return &row;
    }
    return nullptr;
}

} // namespace

std::optional<LinkScheme> schemeOf(QStringView link)
{
    const SchemeRow *row = rowOf(link);
    return row ? std::optional(row->scheme) : std::nullopt;
}

std::optional<LinkFamily> familyOf(QStringView link)
{
    const SchemeRow *row = rowOf(link);
    return row ? std::optional(row->family) : std::nullopt;
}

bool carriesWireGuardConfiguration(LinkFamily family)
{
    return family == LinkFamily::wireguard || family == LinkFamily::awg;
}

std::optional<QString> displayNameOf(QStringView link)
{
    const qsizetype hash = link.indexOf(QLatin1Char('#'));
    if (hash < 1 || hash + 1 >= link.size())
        return std::nullopt;
    const QStringView raw = link.mid(hash + 1);
    return text_codecs::percentDecode(raw, /*plusAsSpace=*/false, /*asciiOnly=*/true)
        .value_or(raw.toString());
}
