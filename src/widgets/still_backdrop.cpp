#include "widgets/still_backdrop.h"

#include "widgets/palette.h"

#include <QPainter>

StillBackdrop::StillBackdrop(GlowPainter paintGlow, QWidget *parent)
    : QWidget(parent), _paintGlow(std::move(paintGlow))
{
    setAttribute(Qt::WA_OpaquePaintEvent); // every pixel comes from the picture
}

void StillBackdrop::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (_picture.size() != pixels || _picture.devicePixelRatio() != ratio) {
        _picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _picture.setDevicePixelRatio(ratio);
        _picture.fill(palette::page);
        QPainter picture(&_picture);
        _paintGlow(picture, QRectF(rect()));
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), _picture);
}
