/*
 * Lays out and paints a fixed warning message between an icon and a close mark, on tinted glass.
 * heightForWidth, paintEvent and resizeEvent depend on the same padding and the same 6 pixel shift
 * of the mark, so a change to one must be carried to the others. A tap on the mark is passed on as
 * closeTapped; the banner does not hide itself.
 */
#include "screens/expired_banner.h"

#include "widgets/accessibility.h"
#include "widgets/focus_mark.h"
#include "widgets/icons.h"
#include "widgets/palette.h"
#include "widgets/tap_area.h"
#include "widgets/typography.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int padding = 14;
constexpr int iconSize = 20;
constexpr int closeSize = 28;
constexpr int spacing = 10;
const QColor fill = QColor::fromRgba(0x1FFF453A);
const QColor border = QColor::fromRgba(0x59FF453A);

// The close mark: a cross in the banner's corner, white under the pointer.
class CloseMark : public TapArea {
public:
    explicit CloseMark(QWidget *parent) : TapArea(parent)
    {
        setAccessibleName(QStringLiteral("Закрыть"));
        setToolTip(QStringLiteral("Закрыть"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintIcon(painter, Icon::close, QRectF(rect()).adjusted(6, 6, -6, -6),
                  isHovered() ? QColor(Qt::white) : palette::dimmedText);
        if (showsFocusMark())
            focus_mark::paintAround(painter, *this, 8);
    }
};

QFont bannerFont() { return typography::sans(13); }
} // namespace

ExpiredBanner::ExpiredBanner(BackdropSource backdrop, QWidget *parent)
    : QWidget(parent),
      _glass(std::move(backdrop)),
      _closeMark(new CloseMark(this))
{
    _closeMark->setFixedSize(closeSize, closeSize);
    accessibility::setRole(*this, QAccessible::AlertMessage);
    setAccessibleName(message());
    QObject::connect(_closeMark, &TapArea::tapped, this, &ExpiredBanner::closeTapped);
}

// Gives the left edge, top and width of the text; the height stays 0 until paintEvent fills it in.
QRect ExpiredBanner::_textRect(int width) const
{
    const int left = padding + iconSize + spacing;
    // The 6 matches the shift of the close mark in resizeEvent. At width 380 the text starts at 44
    // and is 290 wide, ending at 334, and the mark starts at 344, which leaves the spacing of 10.
    return QRect(left, padding, width - left - spacing - closeSize - padding + 6, 0);
}

int ExpiredBanner::heightForWidth(int width) const
{
    const QRect text =
        QFontMetrics(bannerFont())
            .boundingRect(QRect(0, 0, _textRect(width).width(), 1000), Qt::TextWordWrap, message());
    // The mark sets the least height: a text 17 high still gives 28 + 2 * 14 = 56.
    return std::max(text.height(), closeSize) + 2 * padding;
}

void ExpiredBanner::resizeEvent(QResizeEvent *)
{
    _closeMark->move(width() - padding - closeSize + 6, (height() - closeSize) / 2);
}

void ExpiredBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    // The glass goes down first because the red fill is translucent and has to tint it.
    _glass.paint(painter, *this, shape);
    painter.setPen(QPen(border, 1.0));
    painter.setBrush(fill);
    painter.drawPath(shape);

    paintIcon(painter, Icon::warning, QRectF(padding, (height() - iconSize) / 2.0, iconSize, iconSize),
              palette::errorRed);
    QRect text = _textRect(width());
    text.setHeight(height() - 2 * padding);
    painter.setFont(bannerFont());
    painter.setPen(Qt::white);
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, message());
}
