#include "service/printable.h"

QString printable(const QString &text, qsizetype longest)
{
    QString line;
    for (const QChar c : text.left(longest)) {
        const char16_t code = c.unicode();
        if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0))
            line += QStringLiteral("\\x%1").arg(int(code), 2, 16, QLatin1Char('0'));
        else
            line += c;
    }
    return text.size() > longest ? line + QStringLiteral("…") : line;
}
