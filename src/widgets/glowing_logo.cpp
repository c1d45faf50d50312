#include "widgets/glowing_logo.h"

#include <QPainter>

GlowingLogo::GlowingLogo(VpnController &controller, QWidget *parent)
    : QWidget(parent), controller(controller)
{
    setFixedSize(64, 64);
}

void GlowingLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Screen);
    painter.drawImage(rect(), QImage(QStringLiteral(":/logo_cutout.png")));
}

void GlowingLogo::mousePressEvent(QMouseEvent *) {}
