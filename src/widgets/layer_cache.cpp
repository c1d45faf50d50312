#include "widgets/layer_cache.h"

#include "widgets/paint_helpers.h"

#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>

void LayerCache::paint(LayerCache *cache, QPainter &painter, const Layer &layer, double opacity)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity <= 0.0)
        return;
    if (cache && cache->_paintCopy(painter, layer, opacity))
        return;
    painter.save();
    layer.draw(painter, opacity);
    painter.restore();
}

bool LayerCache::_paintCopy(QPainter &painter, const Layer &layer, double opacity)
{
    // A picture can be copied pixel for pixel only under a plain, even scale
    // (the pixel ratio); anything else is drawn straight through.
    const QTransform device = painter.deviceTransform();
    const double scale = device.m11();
    if (device.type() > QTransform::TxScale || scale <= 0.0 || device.m22() != scale)
        return false;

    // The picture covers the device pixels the layer touches, one more on each
    // side for edge smoothing, and keeps the sub-pixel phase of the painter's
    // origin so its pixels match a direct drawing's.
    const QPointF phase(device.dx() - std::floor(device.dx()), device.dy() - std::floor(device.dy()));
    Entry &entry = _entryFor(layer, scale, phase);
    if (entry.image.isNull()) {
        const QRect pixels = device.mapRect(layer.bounds).toAlignedRect().adjusted(-1, -1, 1, 1);
        const QPointF topLeft = device.inverted().map(QPointF(pixels.topLeft()));
        entry.topLeft = topLeft;
        entry.image = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        entry.image.setDevicePixelRatio(scale);
        entry.image.fill(Qt::transparent);
        QPainter picture(&entry.image);
        picture.setRenderHints(painter.renderHints());
        picture.translate(-topLeft);
        layer.draw(picture, 1.0);
        picture.end();
        // Copied pixel for pixel below (drawDevicePixels).
        entry.image.setDevicePixelRatio(1.0);
    }

    // Only the device pixels this paint may change are copied: a small repaint (a
    // breathing dot over a window-sized glow) copies a small piece of the picture.
    const QRect picture(device.map(entry.topLeft).toPoint(), entry.image.size());
    QRect copied = picture;
    if (const QPaintEngine *engine = painter.paintEngine(); engine && !engine->systemClip().isEmpty())
        copied &= engine->systemClip().boundingRect();
    if (painter.hasClipping())
        copied &= device.mapRect(painter.clipBoundingRect()).toAlignedRect();
    if (copied.isEmpty())
        return true;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    drawDevicePixels(painter, copied.topLeft(), entry.image, copied.translated(-picture.topLeft()));
    painter.restore();
    return true;
}

LayerCache::Entry &LayerCache::_entryFor(const Layer &layer, double scale, QPointF phase)
{
    Entry *stale = nullptr;
    int pictures = 0;
    for (Entry &entry : _entries) {
        if (entry.slot != layer.slot)
            continue;
        if (entry.look == layer.look && entry.bounds == layer.bounds && entry.scale == scale &&
            entry.phase == phase) {
            entry.lastUse = ++_uses;
            return entry;
        }
        ++pictures;
        if (!stale || entry.lastUse < stale->lastUse)
            stale = &entry;
    }
    if (pictures < picturesPerSlot) {
        _entries.emplace_back();
        stale = &_entries.back();
    }
    // An empty picture, drawn by the caller.
    *stale = {layer.slot, ++_uses, layer.look, layer.bounds, scale, phase, {}, {}};
    return *stale;
}
