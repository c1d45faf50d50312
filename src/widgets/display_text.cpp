#include "widgets/display_text.h"

namespace {
// Far more than any row, pill or status line can show at once.
constexpr qsizetype displayLimit = 300;
} // namespace

QString cutForDisplay(const QString &text)
{
    if (text.size() <= displayLimit)
        return text;
    qsizetype end = displayLimit;
    if (text.at(end - 1).isHighSurrogate())
        --end; // never half a character
    return text.left(end) + QChar(0x2026);
}
