#include "controllers/location_flags.h"

#include "support/unicode_pattern.h"

#include <QStringList>
#include <array>

namespace {

struct FlagRow {
    const char16_t *flag;
    const char16_t *prefix; // nullptr: no country prefix is tested for this row
    // Keywords are plain substrings of the lower-cased name; an empty one ends a list.
    std::array<QStringView, 3> english;
    std::array<QStringView, 4> russian;
};

// Testing order: the first row that matches within a pass wins.
// "uk " and "us " end in a blank so that names merely ending in "uk"/"us" do not match.
constexpr FlagRow flagRows[] = {
    {u"🇳🇱", u"nl", {u"netherlands", u"amsterdam", u"holland"}, {u"нидерланд", u"голланд"}},
    {u"🇩🇪", u"de", {u"germany", u"frankfurt", u"berlin"}, {u"германи", u"франкфурт", u"берлин"}},
    {u"🇨🇭", u"ch", {u"switzerland", u"zurich", u"swiss"}, {u"швейцари", u"цюрих"}},
    {u"🇸🇪", u"se", {u"sweden", u"stockholm"}, {u"швеци", u"стокгольм"}},
    {u"🇳🇴", u"no", {u"norway", u"oslo"}, {u"норвег", u"осло"}},
    {u"🇫🇮", u"fi", {u"finland", u"helsinki"}, {u"финлянд", u"хельсинк"}},
    {u"🇩🇰", u"dk", {u"denmark", u"copenhagen"}, {u"дании", u"дания", u"копенгаген"}},
    {u"🇫🇷", u"fr", {u"france", u"paris"}, {u"франци", u"париж"}},
    {u"🇬🇧", u"gb", {u"london", u"united kingdom", u"uk "}, {u"британи", u"лондон", u"великобритан"}},
    {u"🇵🇱", u"pl", {u"poland", u"warsaw"}, {u"польш", u"варшав"}},
    {u"🇱🇻", u"lv", {u"latvia", u"riga"}, {u"латви", u"рига"}},
    {u"🇱🇹", u"lt", {u"lithuania", u"vilnius"}, {u"литв", u"вильнюс"}},
    {u"🇪🇪", u"ee", {u"estonia", u"tallinn"}, {u"эстони", u"таллин"}},
    {u"🇨🇿", u"cz", {u"czech", u"prague"}, {u"чехи", u"прага"}},
    {u"🇦🇹", u"at", {u"austria", u"vienna"}, {u"австри", u"вена"}},
    {u"🇭🇺", u"hu", {u"hungary", u"budapest"}, {u"венгри", u"будапешт"}},
    {u"🇲🇩", nullptr, {u"moldova", u"chisinau"}, {u"молдов", u"кишинев"}},
    {u"🇷🇴", u"ro", {u"romania", u"bucharest"}, {u"румыни", u"бухарест"}},
    {u"🇧🇬", u"bg", {u"bulgaria", u"sofia"}, {u"болгари", u"софи"}},
    {u"🇷🇸", u"rs", {u"serbia", u"belgrade"}, {u"серби", u"белград"}},
    {u"🇰🇿", u"kz", {u"kazakhstan", u"almaty", u"astana"}, {u"казахстан", u"алматы", u"астана"}},
    {u"🇦🇲", u"am", {u"armenia", u"yerevan"}, {u"армени", u"ереван"}},
    {u"🇬🇪", u"ge", {u"georgia", u"tbilisi"}, {u"грузи", u"тбилис"}},
    {u"🇹🇷", u"tr", {u"turkey", u"istanbul", u"ankara"}, {u"турци", u"стамбул", u"анкара"}},
    {u"🇯🇵", u"jp", {u"japan", u"tokyo"}, {u"японии", u"япония", u"токио"}},
    {u"🇸🇬", u"sg", {u"singapore"}, {u"сингапур"}},
    {u"🇦🇺", u"au", {u"australia", u"sydney"}, {u"австрали", u"сидней"}},
    {u"🇨🇦", u"ca", {u"canada", u"toronto", u"vancouver"}, {u"канад", u"торонто", u"ванкувер"}},
    {u"🇺🇸", u"us", {u"new york", u"united states", u"usa"}, {u"нью-йорк", u"нью йорк", u"сша", u"us "}},
};

// Tested only after every pass: the whitelist servers stand in Russia.
constexpr QStringView whitelistKeywords[] = {u"белые списки", u"whitelist"};
constexpr const char16_t *whitelistFlag = u"🇷🇺";
constexpr const char16_t *globe = u"🌐";

bool isRegionalIndicator(QChar high, QChar low)
{
    if (!high.isHighSurrogate() || !low.isLowSurrogate())
        return false;
    const char32_t codePoint = QChar::surrogateToUcs4(high, low);
    return codePoint >= 0x1F1E6 && codePoint <= 0x1F1FF;
}

// Two regional indicators after any leading white space, or nothing.
QString leadingFlag(const QString &remark)
{
    qsizetype start = 0;
    while (start < remark.size() && remark.at(start).isSpace())
        ++start;
    const QStringView rest = QStringView(remark).mid(start);
    if (rest.size() < 4 || !isRegionalIndicator(rest[0], rest[1]) || !isRegionalIndicator(rest[2], rest[3]))
        return {};
    return rest.first(4).toString();
}

// "xx" followed by white space, "-" or "_" at the very start. The prefixes are all
// different, so one alternation decides the same row as testing them one by one.
const QRegularExpression &countryPrefixPattern()
{
    static const QRegularExpression pattern = [] {
        QStringList prefixes;
        for (const FlagRow &row : flagRows)
            if (row.prefix)
                prefixes.append(QString::fromUtf16(row.prefix));
        return unicodePattern(QStringLiteral("^(%1)(?:%2|[-_])").arg(prefixes.join(u'|'), whiteSpaceClass()));
    }();
    return pattern;
}

const char16_t *countryPrefixFlag(const QString &lowered)
{
    const QRegularExpressionMatch match = countryPrefixPattern().match(lowered);
    if (!match.hasMatch())
        return nullptr;
    const QStringView prefix = match.capturedView(1);
    for (const FlagRow &row : flagRows)
        if (row.prefix && prefix == QStringView(row.prefix))
            return row.flag;
    return nullptr;
}

template <std::size_t N>
bool containsAny(const QString &lowered, const std::array<QStringView, N> &keywords)
{
    for (QStringView keyword : keywords) {
        if (keyword.isEmpty())
            return false;
        if (lowered.contains(keyword))
            return true;
    }
    return false;
}

} // namespace

QString locationFlag(const QString &remark)
{
    if (QString flag = leadingFlag(remark); !flag.isEmpty())
        return flag;

    const QString lowered = remark.toLower();
    if (const char16_t *flag = countryPrefixFlag(lowered))
        return QString::fromUtf16(flag);
    for (const FlagRow &row : flagRows)
        if (containsAny(lowered, row.english))
            return QString::fromUtf16(row.flag);
    for (const FlagRow &row : flagRows)
        if (containsAny(lowered, row.russian))
            return QString::fromUtf16(row.flag);
    for (QStringView keyword : whitelistKeywords)
        if (lowered.contains(keyword))
            return QString::fromUtf16(whitelistFlag);
    return QString::fromUtf16(globe);
}
