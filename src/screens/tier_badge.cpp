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

QString TierBadge::_label(ServerTier tier)
{
    switch (tier) {
    case ServerTier::main: return QStringLiteral("Main");
    case ServerTier::privateTier: return QStringLiteral("Private");
    case ServerTier::pro: return QStringLiteral("Pro");
    case ServerTier::nordic: return QStringLiteral("Nordic");
    case ServerTier::max: return QStringLiteral("Max");
    }
    return {};
}

QColor TierBadge::_color(ServerTier tier)
{
    switch (tier) {
    case ServerTier::main: return QColor::fromRgba(0xFFBF5AF2);
    case ServerTier::privateTier: return QColor::fromRgba(0xFFD67EFF);
    case ServerTier::pro: return QColor::fromRgba(0xFFFF9F0A);
    case ServerTier::nordic: return QColor::fromRgba(0xFF66D9FF);
    case ServerTier::max: return QColor::fromRgba(0xFFFF453A);
    }
    return {};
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
