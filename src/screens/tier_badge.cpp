#include "screens/tier_badge.h"

#include "widgets/palette.h"
#include "widgets/typography.h"

#include <QPainter>

namespace {
constexpr int horizontalPadding = 6;
constexpr qreal letterSpacing = 0.8;

QFont badgeFont()
{
    QFont font = typography::sans(9.5, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

} // namespace

QString TierBadge::_label(const QString &tier)
{
    if (tier == QStringLiteral("ОСНОВНОЙ"))
        return QStringLiteral("Main");
    if (tier == QStringLiteral("ПРИВАТНЫЙ"))
        return QStringLiteral("Private");
    if (tier == QStringLiteral("ПРО"))
        return QStringLiteral("Pro");
    if (tier == QStringLiteral("ХОЛОДНЫЙ"))
        return QStringLiteral("Nordic");
    if (tier == QStringLiteral("МАКС"))
        return QStringLiteral("Max");
    return tier;
}

QColor TierBadge::_color(const QString &tier)
{
    if (tier == QStringLiteral("ПРИВАТНЫЙ"))
        return QColor::fromRgba(0xFFD67EFF);
    if (tier == QStringLiteral("ПРО"))
        return QColor::fromRgba(0xFFFF9F0A);
    if (tier == QStringLiteral("ХОЛОДНЫЙ"))
        return QColor::fromRgba(0xFF66D9FF);
    if (tier == QStringLiteral("МАКС"))
        return QColor::fromRgba(0xFFFF453A);
    return QColor::fromRgba(0xFFBF5AF2);
}

QSize TierBadge::size() const
{
    const QFontMetrics metrics(badgeFont());
    return {metrics.horizontalAdvance(text()) + 2 * horizontalPadding, metrics.height() + 4};
}

void TierBadge::paint(QPainter &painter, const QPoint &topLeft) const
{
    const QRectF box(topLeft, size());
    const QColor colour = color();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette::withOpacity(colour, 0.22), 1.0));
    painter.setBrush(palette::withOpacity(colour, 0.10));
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.setFont(badgeFont());
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter, text());
    painter.restore();
}
