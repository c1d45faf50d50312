/*
 * Builds the fonts for interface text, logs and emoji as independent QFont values, each naming
 * families in order of preference so that Qt can take a later one where an earlier is not
 * installed.
 */
#include "widgets/typography.h"

#include <QStringList>

namespace typography {

QFont sans(qreal pixelSize, QFont::Weight weight)
{
    QFont font;
    // Any weight below Normal replaces this list with the thin-headline order further down, while
    // Normal and heavier keep it.
    font.setFamilies({QStringLiteral("Segoe UI Variable Text"), QStringLiteral("Segoe UI"),
                      QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    // Thin headlines: Noto ships no light cut on Linux, DejaVu does.
    if (weight < QFont::Normal)
        font.setFamilies({QStringLiteral("Segoe UI Variable Display"), QStringLiteral("Segoe UI"),
                          QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans")});
    font.setStyleHint(QFont::SansSerif);
    // Qt takes whole pixels here, so 13.5 becomes 14. A size under 0.5 would round to 0, which Qt
    // rejects with a warning.
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont mono(qreal pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"),
                      QStringLiteral("Noto Sans Mono"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(qRound(pixelSize));
    return font;
}

QFont emoji(qreal pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Segoe UI Emoji"),
                      QStringLiteral("Apple Color Emoji")});
    font.setPixelSize(qRound(pixelSize));
    return font;
}

} // namespace typography
