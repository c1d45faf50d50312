#include "screens/server_row.h"

#include "screens/code_flags.h"
#include "support/curves.h"
#include "widgets/flag_painter.h"
#include "widgets/paint_helpers.h"
#include "widgets/palette.h"
#include "widgets/typography.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {
constexpr int padding = 16;
constexpr int flagBox = 34;
constexpr int dotSize = 8;
const QColor selectedBorder = QColor::fromRgba(0x47D67EFF); // 0xFFD67EFF at 28 %
const QColor selectedFill = QColor::fromRgba(0x22D67EFF);
} // namespace

ServerRow::ServerRow(Clock &clock, ServerNode node, bool isSelected, QWidget *parent)
    : TapArea(parent),
      _node(std::move(node)),
      _selected(clock, 300ms, curves::easeInOutCubicEmphasized(), isSelected ? 1.0 : 0.0,
                [this] { update(); })
{
    setFixedHeight(rowHeight);
}

void ServerRow::setNode(ServerNode node)
{
    _node = std::move(node);
    update();
}

void ServerRow::setSelected(bool selected) { _selected.setTarget(selected ? 1.0 : 0.0); }

void ServerRow::setPulse(double pulse)
{
    // The dot follows the breath in the steps every breathing drawing shares.
    const bool stepped = breathStep(pulse) != breathStep(_pulse);
    _pulse = pulse;
    if (stepped)
        update(dotRect());
}

QString ServerRow::flag() const { return flagFor(_node); }

QString ServerRow::latencyText() const { return QString::number(_node.ms()) + QStringLiteral(" ms"); }

QColor ServerRow::fillColor() const { return lerpValue(palette::glassFill, selectedFill, _selected.value()); }

QColor ServerRow::borderColor() const
{
    return lerpValue(palette::glassBorder, selectedBorder, _selected.value());
}

QColor ServerRow::nameColor() const
{
    return lerpValue(QColor(Qt::white), palette::speedAccentLight, _selected.value());
}

QColor ServerRow::dotColor() const
{
    switch (_node.health()) {
    case ServerHealth::live: return QColor::fromRgba(0xFF34D399);
    case ServerHealth::stable: return QColor::fromRgba(0xFF66D9FF);
    case ServerHealth::busy: break;
    }
    return QColor::fromRgba(0xFFFF9F0A);
}

double ServerRow::dotOpacity() const
{
    return std::clamp(0.45 + 0.55 * (1.0 - std::cos(M_PI * _pulse)) / 2.0, 0.0, 1.0);
}

QRect ServerRow::dotRect() const
{
    return QRect(width() - padding - dotSize, (height() - dotSize) / 2, dotSize, dotSize)
        .adjusted(-1, -1, 1, 1);
}

void ServerRow::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(borderColor(), 1.0));
    painter.setBrush(fillColor());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);

    QColor dot = dotColor();
    dot.setAlphaF(float(dotOpacity()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    const QRect dotBox = dotRect().adjusted(1, 1, -1, -1);
    painter.drawEllipse(dotBox);
    // A breath of the dot repaints its square alone, and nothing else reaches into it.
    if (dotRect().contains(event->rect()))
        return;

    const QFont latencyFont = typography::sans(13);
    const QFontMetrics latencyMetrics(latencyFont);
    const QString latency = latencyText();
    const int latencyWidth = latencyMetrics.horizontalAdvance(latency);
    const int latencyRight = dotBox.left() - 12;
    painter.setFont(latencyFont);
    painter.setPen(palette::dimmedText);
    painter.drawText(QRect(latencyRight - latencyWidth, 0, latencyWidth, height()),
                     Qt::AlignRight | Qt::AlignVCenter, latency);

    painter.setPen(Qt::white);
    paintFlag(painter, QRect(padding, 0, flagBox, height()), flag(), typography::emoji(26));

    const int left = padding + flagBox + 12;
    const int available = std::max(0, latencyRight - latencyWidth - 12 - left);
    const double selected = _selected.value();
    const QFont nameFont = typography::sans(16, selected >= 0.5 ? QFont::Medium : QFont::Normal);
    const QFontMetrics nameMetrics(nameFont);
    const TierBadge tier = badge();
    const QSize badgeSize = tier.size();
    const int secondLine = std::max(badgeSize.height(), QFontMetrics(typography::sans(12)).height());
    int y = (height() - nameMetrics.height() - 4 - secondLine) / 2;
    painter.setFont(nameFont);
    painter.setPen(nameColor());
    painter.drawText(QRect(left, y, available, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(_node.name(), Qt::ElideRight, available));

    y += nameMetrics.height() + 4;
    int x = left;
    if (!_node.country().isEmpty()) {
        const QFont countryFont = typography::sans(12);
        const QFontMetrics countryMetrics(countryFont);
        const int countryRoom = std::max(0, available - badgeSize.width() - 8);
        const QString country = countryMetrics.elidedText(_node.country(), Qt::ElideRight, countryRoom);
        painter.setFont(countryFont);
        painter.setPen(palette::dimIcon);
        painter.drawText(QRect(x, y, countryRoom, secondLine), Qt::AlignLeft | Qt::AlignVCenter, country);
        x += countryMetrics.horizontalAdvance(country) + 8;
    }
    tier.paint(painter, QPoint(x, y + (secondLine - badgeSize.height()) / 2));
}
