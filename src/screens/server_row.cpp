#include "screens/server_row.h"

#include "screens/code_flags.h"
#include "widgets/display_text.h"
#include "widgets/flag_painter.h"
#include "widgets/focus_mark.h"
#include "widgets/implicit_animation.h"
#include "widgets/palette.h"
#include "widgets/typography.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {
constexpr int padding = 16;
constexpr int flagBox = 34;
constexpr int dotSize = 8;
const QColor selectedBorder = QColor::fromRgba(0x47D67EFF); // 0xFFD67EFF at 28 %
const QColor selectedFill = QColor::fromRgba(0x22D67EFF);
} // namespace

QString ServerRow::flag() const { return flagFor(node); }

QString ServerRow::name() const { return cutForDisplay(node.name()); }

QString ServerRow::country() const { return cutForDisplay(node.country()); }

QString ServerRow::latencyText() const { return ::latencyText(node.latency()); }

QColor ServerRow::fillColor() const { return lerpValue(palette::glassFill, selectedFill, selectedLook); }

QColor ServerRow::borderColor() const
{
    return lerpValue(palette::glassBorder, selectedBorder, selectedLook);
}

QColor ServerRow::nameColor() const
{
    return lerpValue(QColor(Qt::white), palette::speedAccentLight, selectedLook);
}

ServerRow::DotShape ServerRow::dotShape() const
{
    switch (node.latency().state()) {
    case Latency::State::unmeasured: return DotShape::ring;
    case Latency::State::measured: return DotShape::disc;
    case Latency::State::unanswered: break;
    }
    return DotShape::cross;
}

QColor ServerRow::dotColor() const
{
    const std::optional<ServerHealth> grade = node.latency().grade();
    if (!grade)
        return node.latency().state() == Latency::State::unanswered ? palette::errorRed : palette::dimmedText;
    switch (*grade) {
    case ServerHealth::live: return QColor::fromRgba(0xFF34D399);
    case ServerHealth::stable: return QColor::fromRgba(0xFF66D9FF);
    case ServerHealth::busy: break;
    }
    return QColor::fromRgba(0xFFFF9F0A);
}

double ServerRow::dotOpacity() const
{
    return std::clamp(0.45 + 0.55 * (1.0 - std::cos(M_PI * pulse)) / 2.0, 0.0, 1.0);
}

QString ServerRow::spokenText() const
{
    QStringList parts{name()};
    if (!node.country().isEmpty())
        parts << country();
    parts << badge().text() << latencyText();
    return parts.join(QStringLiteral(", "));
}

QRect ServerRow::dotRect(const QRect &row)
{
    return QRect(row.right() + 1 - padding - dotSize, row.top() + (row.height() - dotSize) / 2, dotSize,
                 dotSize)
        .adjusted(-1, -1, 1, 1);
}

void ServerRow::paint(QPainter &painter, const QRect &row, bool dotOnly) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(borderColor(), 1.0));
    painter.setBrush(fillColor());
    QPainterPath box;
    box.addRoundedRect(QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    painter.drawPath(box);
    if (hovered) {
        painter.fillPath(box, palette::hoverVeil);
        painter.strokePath(box, QPen(palette::hoverBorder, 1.0));
    }
    if (focusMark)
        focus_mark::paint(painter, box);

    QColor dot = dotColor();
    dot.setAlphaF(float(dotOpacity()));
    const QRect dotBox = dotRect(row).adjusted(1, 1, -1, -1);
    switch (dotShape()) {
    case DotShape::disc:
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(dotBox);
        break;
    case DotShape::ring:
        painter.setPen(QPen(dot, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(dotBox).adjusted(0.75, 0.75, -0.75, -0.75));
        break;
    case DotShape::cross: {
        painter.setPen(QPen(dot, 1.8, Qt::SolidLine, Qt::RoundCap));
        const QRectF arms = QRectF(dotBox).adjusted(1, 1, -1, -1);
        painter.drawLine(arms.topLeft(), arms.bottomRight());
        painter.drawLine(arms.topRight(), arms.bottomLeft());
        break;
    }
    }
    if (dotOnly) {
        painter.restore();
        return;
    }

    // The rest is laid out in the row's own coordinates.
    painter.translate(row.topLeft());
    const int height = row.height();
    const QFont latencyFont = typography::sans(13);
    const QFontMetrics latencyMetrics(latencyFont);
    const QString latency = latencyText();
    const int latencyWidth = latencyMetrics.horizontalAdvance(latency);
    const int latencyRight = dotBox.left() - row.left() - 12;
    painter.setFont(latencyFont);
    painter.setPen(palette::dimmedText);
    painter.drawText(QRect(latencyRight - latencyWidth, 0, latencyWidth, height),
                     Qt::AlignRight | Qt::AlignVCenter, latency);

    painter.setPen(Qt::white);
    paintFlag(painter, QRect(padding, 0, flagBox, height), flag(), typography::emoji(26));

    const int left = padding + flagBox + 12;
    const int available = std::max(0, latencyRight - latencyWidth - 12 - left);
    const QFont nameFont = typography::sans(16, selectedLook >= 0.5 ? QFont::Medium : QFont::Normal);
    const QFontMetrics nameMetrics(nameFont);
    const TierBadge tier = badge();
    const QSize badgeSize = tier.size();
    const int secondLine = std::max(badgeSize.height(), QFontMetrics(typography::sans(12)).height());
    int y = (height - nameMetrics.height() - 4 - secondLine) / 2;
    painter.setFont(nameFont);
    painter.setPen(nameColor());
    painter.drawText(QRect(left, y, available, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(name(), Qt::ElideRight, available));

    y += nameMetrics.height() + 4;
    int x = left;
    if (!node.country().isEmpty()) {
        const QFont countryFont = typography::sans(12);
        const QFontMetrics countryMetrics(countryFont);
        const int countryRoom = std::max(0, available - badgeSize.width() - 8);
        const QString shown = countryMetrics.elidedText(country(), Qt::ElideRight, countryRoom);
        painter.setFont(countryFont);
        painter.setPen(palette::dimIcon);
        painter.drawText(QRect(x, y, countryRoom, secondLine), Qt::AlignLeft | Qt::AlignVCenter, shown);
        x += countryMetrics.horizontalAdvance(shown) + 8;
    }
    tier.paint(painter, QPoint(x, y + (secondLine - badgeSize.height()) / 2));
    painter.restore();
}
