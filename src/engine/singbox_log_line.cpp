#include "engine/singbox_log_line.h"

#include "support/text_codecs.h"

#include <QRegularExpression>

QString singbox_log::plainLine(QByteArray bytes)
{
    static const QRegularExpression escapes(QStringLiteral(R"(\x1B(?:\[[0-?]*[ -/]*[@-~]|[@-Z\\\]^_]))"));
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return text_codecs::decodeUtf8Lenient(bytes).remove(escapes);
}

bool singbox_log::LevelledLine::isFailure() const { return level == QLatin1String("ERROR") || isFatal(); }

bool singbox_log::LevelledLine::isFatal() const
{
    return level == QLatin1String("FATAL") || level == QLatin1String("PANIC");
}

std::optional<singbox_log::LevelledLine> singbox_log::levelledLine(const QString &line)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^[0-9+\-:./\sTZ]*\b(TRACE|DEBUG|INFO|WARN|ERROR|FATAL|PANIC)\b(?:\[[^\]]*\])?\s*(.*)$)"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return LevelledLine{match.captured(1), match.captured(2)};
}

bool singbox_log::looksLikeStarted(const QString &line)
{
    if (const std::optional<LevelledLine> levelled = levelledLine(line); levelled && levelled->isFailure())
        return false;
    const QString lower = line.toLower();
    for (const QLatin1StringView failure :
         {QLatin1StringView("error"), QLatin1StringView("fatal"), QLatin1StringView("failed")}) {
        if (lower.contains(failure))
            return false;
    }
    return (lower.contains(QLatin1String("start")) &&
            (lower.contains(QLatin1String("tun")) || lower.contains(QLatin1String("inbound")))) ||
           lower.contains(QLatin1String("sing-box started"));
}

std::optional<QString> singbox_log::tunInterfaceName(const QString &line)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(\binbound/tun\[[^\]]*\]: started at (\S+)\s*$)"));
    static const QRegularExpression plainName(QStringLiteral(R"(^[A-Za-z0-9._-]{1,64}$)"));
    if (!looksLikeStarted(line))
        return std::nullopt;
    const QString name = pattern.match(line).captured(1);
    if (!plainName.match(name).hasMatch() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return std::nullopt;
    return name;
}

bool singbox_log::saysTunnelRefused(const QString &message)
{
    const QString lower = message.toLower();
    return lower.contains(QLatin1String("configure tun interface")) &&
           (lower.contains(QLatin1String("permission denied")) ||
            lower.contains(QLatin1String("operation not permitted")));
}
