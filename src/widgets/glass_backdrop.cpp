#include "widgets/glass_backdrop.h"

#include "widgets/paint_helpers.h"
#include "widgets/palette.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The blur works on a quarter-size copy: as soft as a wide Gaussian at a
// sixteenth of the work.
constexpr int downscale = 4;
constexpr int blurRadius = 3;                      // in quarter-size pixels
constexpr int margin = downscale * blurRadius * 3; // what the blur pulls in from outside

void blurLine(quint32 *line, int count, int stride, int radius, std::vector<quint32> &scratch)
{
    scratch.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        scratch[size_t(i)] = line[i * stride];
    const int window = 2 * radius + 1;
    int sums[4] = {0, 0, 0, 0};
    auto add = [&](quint32 pixel, int sign) {
        for (int c = 0; c < 4; ++c)
            sums[c] += sign * int((pixel >> (8 * c)) & 0xFF);
    };
    for (int i = -radius; i <= radius; ++i)
        add(scratch[size_t(std::clamp(i, 0, count - 1))], 1);
    for (int i = 0; i < count; ++i) {
        quint32 out = 0;
        for (int c = 0; c < 4; ++c)
            out |= quint32(sums[c] / window) << (8 * c);
        line[i * stride] = out;
        add(scratch[size_t(std::clamp(i - radius, 0, count - 1))], -1);
        add(scratch[size_t(std::clamp(i + radius + 1, 0, count - 1))], 1);
    }
}

// The smallest multiple of `downscale` logical pixels that is a whole number of
// pixels in the quarter-size copy at `dpr`.
int gridFor(qreal dpr)
{
    for (int multiple = 1; multiple <= 16; ++multiple) {
        const double pixels = multiple * dpr;
        if (std::abs(pixels - std::round(pixels)) < 1e-6)
            return multiple * downscale;
    }
    return downscale;
}

} // namespace

void boxBlur(QImage &image, int radius)
{
    if (radius <= 0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width();
    const int height = image.height();
    const int stride = int(image.bytesPerLine() / 4);
    auto *bits = reinterpret_cast<quint32 *>(image.bits());
    std::vector<quint32> scratch;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y)
            blurLine(bits + y * stride, width, 1, radius, scratch);
        for (int x = 0; x < width; ++x)
            blurLine(bits + x, height, stride, radius, scratch);
    }
}

void GlassBackdrop::setSource(BackdropSource source)
{
    _source = std::move(source);
    _valid = false;
}

void GlassBackdrop::paint(QPainter &painter, const QWidget &control, const QPainterPath &shape)
{
    QWidget *backdrop = _source.widget;
    if (!backdrop || backdrop->window() != control.window())
        return;
    const QPoint origin = backdrop->mapFrom(backdrop->window(), control.mapTo(control.window(), QPoint()));
    // The copy starts on a whole pixel of the quarter-size copy, so every control's
    // copy falls on the same pixel grid and can share the backdrop's cached
    // layers: a picture is kept for one phase of the pixel grid only, and at 150 %
    // a quarter-size pixel is not a whole number of logical ones.
    QRect area = QRect(origin, control.size()).adjusted(-margin, -margin, margin, margin);
    const int grid = gridFor(control.devicePixelRatioF());
    auto onGrid = [grid](int at) { return at - ((at % grid) + grid) % grid; };
    area.setTopLeft(QPoint(onGrid(area.left()), onGrid(area.top())));
    const Key key{area, control.devicePixelRatioF(), _source.revision()};

    if (!_valid || !(key == _key) || shape != _shape) {
        // One scale both ways, so the backdrop's cached layers can be copied
        // rather than drawn again.
        const qreal scale = key.dpr / downscale;
        const QSize small((QSizeF(key.area.size()) * scale).toSize().expandedTo(QSize(1, 1)));
        QImage image(small, QImage::Format_ARGB32_Premultiplied);
        image.fill(palette::page);
        const QRect inside = key.area & backdrop->rect();
        if (!inside.isEmpty()) {
            QPainter imagePainter(&image);
            imagePainter.scale(scale, scale);
            // render() puts the region's top-left at the target offset.
            backdrop->render(&imagePainter, inside.topLeft() - key.area.topLeft(), QRegion(inside),
                             QWidget::RenderFlags());
        }
        boxBlur(image, blurRadius);
        // Scaled up once here, so that every later frame only copies it: a control
        // repaints often (a breathing dot), its backdrop seldom.
        _blurred = image.scaled((QSizeF(key.area.size()) * key.dpr).toSize(), Qt::IgnoreAspectRatio,
                                Qt::SmoothTransformation);
        _blurred.setDevicePixelRatio(key.dpr);
        // Cut to the shape once here, so a repaint is one plain copy: drawing
        // through a clip path costs several times as much, on every frame. The cut
        // goes through a mask as large as the picture: a composition touches only
        // the pixels it draws, so the shape filled straight in would leave the blur
        // standing, opaque, all round it.
        QImage mask(_blurred.size(), QImage::Format_ARGB32_Premultiplied);
        mask.setDevicePixelRatio(key.dpr);
        mask.fill(Qt::transparent);
        QPainter outline(&mask);
        outline.setRenderHint(QPainter::Antialiasing);
        outline.translate(QPointF(origin - key.area.topLeft()));
        outline.fillPath(shape, Qt::black);
        outline.end();
        QPainter cut(&_blurred);
        cut.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        cut.drawImage(QPointF(), mask);
        cut.end();
        _blurred.setDevicePixelRatio(1.0); // placed by hand below
        _key = key;
        _shape = shape;
        _valid = true;
        ++_blurCount;
    }

    const QPointF at(key.area.topLeft() - origin);
    const QTransform device = painter.deviceTransform();
    const QPointF pixel = device.map(at);
    const bool onPixels = device.type() <= QTransform::TxScale && device.m11() == key.dpr &&
                          device.m22() == key.dpr && std::abs(pixel.x() - std::round(pixel.x())) < 1e-6 &&
                          std::abs(pixel.y() - std::round(pixel.y())) < 1e-6;
    if (onPixels)
        drawDevicePixels(painter, pixel.toPoint(), _blurred, _blurred.rect());
    else // a control half a device pixel off the grid (at 150 %, on an odd coordinate)
        painter.drawImage(QRectF(at, QSizeF(_blurred.size()) / key.dpr), _blurred);
}
