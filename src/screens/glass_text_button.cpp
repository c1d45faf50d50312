#include "screens/glass_text_button.h"

#include "widgets/focus_mark.h"
#include "widgets/palette.h"
#include "widgets/typography.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int sidePadding = 18;
QFont buttonFont() { return typography::sans(14, QFont::DemiBold); }
} // namespace

GlassTextButton::GlassTextButton(const QString &text, const QString &hint, BackdropSource backdrop,
                                 QWidget *parent)
    : TapArea(parent),
      _text(text),
      _glass(std::move(backdrop))
{
    setAccessibleName(text);
    setToolTip(hint);
}

QSize GlassTextButton::sizeHint() const
{
    return {QFontMetrics(buttonFont()).horizontalAdvance(_text) + 2 * sidePadding, buttonHeight};
}

void GlassTextButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    shape.addRoundedRect(outline, outline.height() / 2, outline.height() / 2);
    _glass.paint(painter, *this, shape);
    painter.setPen(QPen(isHovered() ? palette::hoverBorder : palette::glassBorder, 1.0));
    painter.setBrush(palette::glassFill);
    painter.drawPath(shape);
    if (isHovered())
        painter.fillPath(shape, palette::hoverVeil);
    painter.setFont(buttonFont());
    painter.setPen(isHovered() ? QColor(Qt::white) : palette::dimmedText);
    painter.drawText(rect(), Qt::AlignCenter, _text);
    if (showsFocusMark())
        focus_mark::paint(painter, shape);
}
