#include "links/link_rules.h"

#include <QHostAddress>
#include <algorithm>

namespace {

bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

bool isIpv4(QStringView text)
{
    const QList<QStringView> parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    return std::all_of(parts.cbegin(), parts.cend(), [](QStringView part) {
        // "010" is octal to some readers and refused by others.
        const bool leadingZero = part.size() > 1 && part.front() == QLatin1Char('0');
        return !part.isEmpty() && part.size() <= 3 && !leadingZero &&
               std::all_of(part.cbegin(), part.cend(), isAsciiDigit) && part.toInt() <= 255;
    });
}

} // namespace

namespace link_rules {

bool isIpv6Address(QStringView text)
{
    // Hex digits, colons and the dots of an IPv4 tail: no zone ("%eth0"), no brackets.
    const bool plain = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return isAsciiDigit(c) || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == ':' || u == '.';
    });
    return plain && text.contains(QLatin1Char(':')) &&
           QHostAddress(text.toString()).protocol() == QAbstractSocket::IPv6Protocol;
}

bool isPort(qint64 number) { return number >= 1 && number <= 65535; }

bool hasControlCharacter(QStringView text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u <= 0x1F || (u >= 0x7F && u <= 0x9F);
    });
}

bool isIpAddress(QStringView text) { return isIpv4(text) || isIpv6Address(text); }

} // namespace link_rules
