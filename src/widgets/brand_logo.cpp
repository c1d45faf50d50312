#include "widgets/brand_logo.h"

#include "widgets/logo_painter.h"

#include <QImageReader>
#include <QPainter>

// The assets are compiled into the static core library, and the linker keeps
// their registration only when something refers to it.
static void registerAssets() { Q_INIT_RESOURCE(assets); }

BrandLogo::BrandLogo(int size, QWidget *parent, const QString &asset) : QWidget(parent), _asset(asset)
{
    static const bool registered = (registerAssets(), true);
    Q_UNUSED(registered);
    setFixedSize(size, size);
}

void BrandLogo::_load(QSize pixels, qreal ratio)
{
    // Read as PNG outright: guessing the format would load every image-format
    // plugin (SVG, GIF, JPEG, ...) and keep them in memory.
    QImageReader reader(_asset, "png");
    reader.setAutoDetectImageFormat(false);
    const QImage frame = reader.read(); // the first frame
    if (frame.isNull()) {
        _readable = false;
        return;
    }
    _scaled = frame.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    _scaled.setDevicePixelRatio(ratio);
    update();
}

void BrandLogo::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (_scaled.size() != pixels && _requested != pixels && _readable) {
        // Posted: a logo destroyed first drops the call with its posted events.
        _requested = pixels;
        QMetaObject::invokeMethod(
            this, [this, pixels, ratio] { _load(pixels, ratio); }, Qt::QueuedConnection);
    }
    if (_scaled.isNull())
        return;
    QPainter painter(this);
    LogoPainter{_scaled}.paint(painter, rect());
}
