#include "widgets/brand_logo.h"

#include <QPainter>

BrandLogo::BrandLogo(int size, QWidget *parent) : QWidget(parent), image(QStringLiteral(":/logo_cutout.png"))
{
    setFixedSize(size, size);
}

void BrandLogo::paintEvent(QPaintEvent *)
{
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Screen);
    painter.drawImage(rect(), image);
}
