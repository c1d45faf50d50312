#include "widgets/still_backdrop.h"

#include "widgets/palette.h"

#include <QPainter>

namespace {
constexpr int glowReduction = 4;
} // namespace

StillBackdrop::StillBackdrop(GlowPainter paintGlow, QWidget *parent)
    : QWidget(parent),
      _paintGlow(std::move(paintGlow))
{
    setAttribute(Qt::WA_OpaquePaintEvent); // every pixel comes from the picture
}

void StillBackdrop::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (_picture.size() != pixels || _picture.devicePixelRatio() != ratio) {
        // The glows are soft all over: shaded at a quarter of the size each way and
        // smoothed up they look the same, at a sixteenth of the shading, which
        // the first frame of the window waits for.
        // Opaque pictures, so the copy to the window is a plain copy, not a blend.
        const qreal reduced = ratio / glowReduction;
        QImage small((QSizeF(size()) * reduced).toSize().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        small.fill(palette::page);
        {
            QPainter picture(&small);
            picture.scale(qreal(small.width()) / width(), qreal(small.height()) / height());
            _paintGlow(picture, QRectF(rect()));
        }
        _picture = QImage(pixels, QImage::Format_RGB32);
        QPainter smoothing(&_picture);
        smoothing.setRenderHint(QPainter::SmoothPixmapTransform);
        smoothing.drawImage(QRectF(QPointF(), QSizeF(pixels)), small);
        smoothing.end();
        _picture.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), _picture);
}
