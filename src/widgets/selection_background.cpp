/*
 * Lets mouse events through and paints a faint purple radial glow, centred just above the top edge
 * at 85 % of the width.
 */
#include "widgets/selection_background.h"

#include <QPainter>

SelectionBackground::SelectionBackground(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SelectionBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QRadialGradient glow(QPointF(0.85 * width(), -0.05 * height()), 0.8 * width());
    glow.setColorAt(0, QColor(0xBF, 0x5A, 0xF2, 15));
    glow.setColorAt(1, Qt::transparent);
    painter.fillRect(rect(), glow);
}
