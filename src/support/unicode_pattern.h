#pragma once

#include <QRegularExpression>
#include <QString>

// White space in display names is the Unicode White_Space set: what QChar::isSpace,
// QString::trimmed() and QString::simplified() see. PCRE2's \s with Unicode properties
// also takes U+180E, which left that set in Unicode 6.3, so patterns write this class
// wherever they mean white space, and trimming and matching agree on every character.
inline QString whiteSpaceClass() { return QStringLiteral("[^\\S\\x{180E}]"); }

// A case-sensitive pattern over Unicode text.
inline QRegularExpression unicodePattern(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}
