/*
 * Paints a fixed-size icon button in layers: blurred glass, fill and border, a veil while hovered,
 * the icon, then the focus mark on the same rounded outline.
 */
#include "screens/glass_icon_button.h"

#include "widgets/focus_mark.h"
#include "widgets/palette.h"

#include <QPainter>
#include <QPainterPath>

GlassIconButton::GlassIconButton(Icon icon, const QString &name, const QString &hint, BackdropSource backdrop,
                                 QWidget *parent)
    : TapArea(parent),
      _icon(icon),
      _glass(std::move(backdrop))
{
    setFixedSize(side, side);
    setAccessibleName(name);
    setToolTip(hint);
}

void GlassIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel of inset keeps the one pixel border inside the widget and on whole pixels.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    _glass.paint(painter, *this, shape);
    painter.setPen(QPen(isHovered() ? palette::hoverBorder : palette::glassBorder, 1.0));
    painter.setBrush(palette::glassFill);
    painter.drawPath(shape);
    if (isHovered())
        painter.fillPath(shape, palette::hoverVeil);
    // Insets of 10 leave the icon a 20 pixel square in the 40 pixel button.
    paintIcon(painter, _icon, QRectF(rect()).adjusted(10, 10, -10, -10),
              isHovered() ? palette::dimmedText : palette::dimIcon);
    if (showsFocusMark())
        focus_mark::paint(painter, shape);
}
