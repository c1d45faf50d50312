/*
 * Paints one radial glow centred at 35% of the height with a radius of 1.15 widths, 460 px at
 * width 400, and lets mouse events through.
 */
#include "widgets/auth_background.h"

#include <QPainter>

AuthBackground::AuthBackground(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AuthBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPointF centre(width() / 2.0, height() * 0.35);
    QRadialGradient glow(centre, 1.15 * width());
    glow.setColorAt(0, QColor(0xBF, 0x5A, 0xF2, 23));
    glow.setColorAt(0.4, QColor(0xBF, 0x5A, 0xF2, 8));
    glow.setColorAt(1, Qt::transparent);
    painter.fillRect(rect(), glow);
}
