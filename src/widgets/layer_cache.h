#pragma once

#include <QImage>
#include <QRectF>
#include <functional>
#include <vector>

class QPainter;

// Large glows cost far more to shade than to copy. Most of them only fade from
// frame to frame: their picture at full opacity stays the same and only the
// opacity follows the animation. The cache keeps such a picture as an image at
// device resolution and copies it with the frame's opacity.
//
// Painters take an optional cache; without one (or under a transform that
// rotates, shears or stretches unevenly) every layer is drawn straight through
// at its opacity, with the same result within a level of rounding.
class LayerCache {
public:
    struct Layer {
        int slot;      // one image per slot; each painter numbers its own layers
        QRectF bounds; // everything the layer draws lies inside
        quint64 look;  // changes whenever the full-opacity picture would (colour, shape)
        // Draws the layer at an opacity: 1 for the kept picture, the frame's own
        // when drawn straight through.
        std::function<void(QPainter &, double opacity)> draw;
    };

    // Draws `layer` at `opacity` (clamped to 0..1) through `cache`, or straight
    // through when `cache` is null.
    static void paint(LayerCache *cache, QPainter &painter, const Layer &layer, double opacity);

private:
    // Two pictures per slot: a layer is drawn at two scales in turn, into the
    // window and, smaller, into the copy a glass control blurs.
    static constexpr int picturesPerSlot = 2;

    struct Entry {
        int slot = -1;
        quint64 lastUse = 0;
        quint64 look = 0;
        QRectF bounds;
        double scale = 0.0;
        QPointF phase;   // of the painter's origin within a device pixel
        QPointF topLeft; // of the picture, in the painter's coordinates
        QImage image;
    };

    bool _paintCopy(QPainter &painter, const Layer &layer, double opacity);
    Entry &_entryFor(const Layer &layer, double scale, QPointF phase);

    std::vector<Entry> _entries;
    quint64 _uses = 0;
};
