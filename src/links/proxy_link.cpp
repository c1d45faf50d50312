#include "links/proxy_link.h"

#include "links/link_rules.h"
#include "support/text_codecs.h"

#include <QHostAddress>

namespace {

bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// A registered name: letters, digits, "-._~" and the sub-delimiters.
bool isRegisteredName(QStringView host)
{
    static const QLatin1StringView allowed("-._~!$&'()*+,;=");
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        const bool letterOrDigit = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || isAsciiDigit(c);
        if (!letterOrDigit && !allowed.contains(c))
            return false;
    }
    return true;
}

// Control characters and blanks never stand raw in a URI.
bool hasRawBlank(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

std::optional<qint64> parsePort(QStringView text)
{
    // Empty covers both a host without a colon and one that ends in it, as "host:".
    if (text.isEmpty())
        return 443;
    // Checked by hand because toLongLong also takes a sign and surrounding blanks, so "+443" would
    // pass.
    for (const QChar c : text) {
        if (!isAsciiDigit(c))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 port = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt; // too long to be a number at all
    return port;
}

} // namespace

std::optional<ProxyLink> ProxyLink::read(QStringView link)
{
    // A "#" that opens the text is not a remark's: the scheme would go with it.
    if (const qsizetype hash = link.indexOf(QLatin1Char('#')); hash >= 1)
        link.truncate(hash);
    const qsizetype schemeEnd = link.indexOf(QLatin1String("://"));
    if (schemeEnd < 0)
        return std::nullopt;
    QStringView rest = link.mid(schemeEnd + 3);
    // This finds something only when a "#" opened the link and the cut above was skipped.
    if (const qsizetype hash = rest.indexOf(QLatin1Char('#')); hash >= 0)
        rest.truncate(hash);
    if (hasRawBlank(rest))
        return std::nullopt;

    // The authority ends at the first "/" or "?", whichever comes sooner. In "h?p=/a" the "?" at 1
    // wins over the "/" at 4, so a slash inside the query does not stretch the host.
    qsizetype authorityEnd = rest.size();
    for (const QChar end : {QLatin1Char('/'), QLatin1Char('?')}) {
        const qsizetype at = rest.indexOf(end);
        if (at >= 0 && at < authorityEnd)
            authorityEnd = at;
    }
    const QStringView authority = rest.left(authorityEnd);

    ProxyLink uri;
    uri.scheme = link.left(schemeEnd).toString();
    // The last "@" divides, so "a@b@host" has the user info "a@b". Without one, `at` is -1 and the
    // host starts at 0.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        uri.userInfo = authority.left(at).toString();
    const QStringView hostAndPort = authority.mid(at + 1);

    QStringView afterHost;
    // An IPv6 address has colons of its own, so its end is found by the bracket. "[::1]:8443"
    // closes at 4, which gives "::1" and leaves ":8443".
    if (hostAndPort.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostAndPort.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        const QString literal = hostAndPort.mid(1, close - 1).toString();
        // QHostAddress accepts a zone such as "fe80::1%eth0", so the "%" is refused first. An IPv4
        // address in brackets fails the protocol test.
        if (literal.contains(QLatin1Char('%')) ||
            QHostAddress(literal).protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        uri.host = literal.toLower();
        afterHost = hostAndPort.mid(close + 1);
    } else {
        // Split at the first colon: an IPv6 address without brackets leaves further colons in the
        // port text, where the digit check refuses it.
        const qsizetype colon = hostAndPort.indexOf(QLatin1Char(':'));
        const QStringView host = colon < 0 ? hostAndPort : hostAndPort.left(colon);
        if (!isRegisteredName(host))
            return std::nullopt;
        uri.host = host.toString().toLower();
        afterHost = colon < 0 ? QStringView() : hostAndPort.mid(colon);
    }
    // Only a port may follow the closing bracket: "[::1]x" is refused.
    if (!afterHost.isEmpty() && !afterHost.startsWith(QLatin1Char(':')))
        return std::nullopt;
    const std::optional<qint64> port = parsePort(afterHost.isEmpty() ? afterHost : afterHost.mid(1));
    if (!port)
        return std::nullopt;
    uri.port = *port;

    const QStringView afterAuthority = rest.mid(authorityEnd);
    const qsizetype question = afterAuthority.indexOf(QLatin1Char('?'));
    if (question < 0)
        return uri;
    for (const QStringView pair : afterAuthority.mid(question + 1).split(QLatin1Char('&'))) {
        if (pair.isEmpty())
            continue;
        // Pairs are split before decoding, so an escaped "%26" or "%3D" stays part of its value.
        // Only the first "=" divides: "k=a=b" gives "a=b".
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const auto name = text_codecs::percentDecode(equals < 0 ? pair : pair.left(equals), true);
        const auto value =
            text_codecs::percentDecode(equals < 0 ? QStringView() : pair.mid(equals + 1), true);
        if (!name || !value)
            return std::nullopt;
        uri._query.insert(*name, *value);
    }
    return uri;
}

std::optional<QString> ProxyLink::param(const QString &name) const
{
    const auto found = _query.constFind(name);
    if (found == _query.constEnd())
        return std::nullopt;
    return *found;
}

// The fallback stands in only for a parameter that is absent; one written with an empty value
// gives the empty text.
QString ProxyLink::param(const QString &name, const QString &fallback) const
{
    return param(name).value_or(fallback);
}

std::optional<LinkFault> ProxyLink::fault() const
{
    if (!link_rules::isPort(port))
        return LinkFault::port;
    if (userInfo.isEmpty())
        return LinkFault::missingKey;
    // Decoded where it decodes: a VLESS id goes to the engine as written, but one that
    // hides a line break behind an escape is no id either.
    if (link_rules::hasControlCharacter(text_codecs::percentDecode(userInfo, false).value_or(userInfo)))
        return LinkFault::controlCharacter;
    for (auto parameter = _query.cbegin(); parameter != _query.cend(); ++parameter) {
        if (link_rules::hasControlCharacter(parameter.key()) || link_rules::hasControlCharacter(*parameter))
            return LinkFault::controlCharacter;
    }
    return std::nullopt;
}
