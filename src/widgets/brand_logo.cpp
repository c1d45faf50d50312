#include "widgets/brand_logo.h"

#include "widgets/logo_painter.h"

#include <QImageReader>
#include <QPainter>

// The assets are compiled into the static core library, and the linker keeps
// their registration only when something refers to it.
static void registerAssets() { Q_INIT_RESOURCE(assets); }

BrandLogo::BrandLogo(int size, QWidget *parent, const QString &asset) : QWidget(parent)
{
    static const bool registered = (registerAssets(), true);
    Q_UNUSED(registered);
    setFixedSize(size, size);
    // Posted, so decoding never holds up building the screen; a logo destroyed
    // first drops the call with its posted events.
    QMetaObject::invokeMethod(this, [this, asset] { _load(asset); }, Qt::QueuedConnection);
}

void BrandLogo::_load(const QString &asset)
{
    QImageReader reader(asset);
    const QImage frame = reader.read(); // the first frame
    if (frame.isNull())
        return;
    _image = frame;
    update();
}

void BrandLogo::paintEvent(QPaintEvent *)
{
    if (_image.isNull())
        return;
    // Scaling the full image on every repaint would cost more than drawing it:
    // keep one copy at the square's device pixels.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (_scaled.size() != pixels) {
        _scaled = _image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        _scaled.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    LogoPainter{_scaled}.paint(painter, rect());
}
