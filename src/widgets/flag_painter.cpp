#include "widgets/flag_painter.h"

#include "widgets/flag_picture.h"

#include <QFontInfo>
#include <QPainter>
#include <cmath>

void paintFlag(QPainter &painter, const QRectF &glyphBox, const QString &flag, const QFont &font)
{
    // The picture is copied pixel for pixel, so it needs an even scale (the pixel
    // ratio, perhaps with a zoom); under a rotation or shear the text is drawn.
    const QTransform device = painter.deviceTransform();
    const qreal scale = device.m11();
    const bool evenScale = device.type() <= QTransform::TxScale && scale > 0.0 && device.m22() == scale;
    const qreal em = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    const int pixels = evenScale ? int(std::lround(em * scale)) : 0;
    const QImage picture = flagPicture(flag, pixels, scale);
    if (picture.isNull()) {
        painter.setFont(font);
        painter.drawText(glyphBox, Qt::AlignCenter, flag);
        return;
    }
    // On whole device pixels, as the font would place its glyph.
    const QPointF centre = device.map(glyphBox.center());
    const QPointF topLeft(std::round(centre.x() - pixels / 2.0), std::round(centre.y() - pixels / 2.0));
    painter.drawImage(device.inverted().map(topLeft), picture);
}
