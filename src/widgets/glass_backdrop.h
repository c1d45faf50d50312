#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>

class QPainter;
class QPainterPath;

// What a glass control blurs: the screen's backdrop widget, and a number that
// changes whenever that backdrop draws differently (for a fixed backdrop: 0).
struct BackdropSource {
    QPointer<QWidget> widget;
    std::function<quint64()> revision = [] { return quint64(0); };
};

// The frosted look of a glass control: a real blur of the backdrop behind the
// control, clipped to the control's shape. The blur is computed only when the
// backdrop's revision, the control's place, its size or its shape changes;
// otherwise the cached image, kept at device resolution and cut to the shape, is
// copied again.
class GlassBackdrop {
public:
    explicit GlassBackdrop(BackdropSource source = {}) : _source(std::move(source)) {}

    void setSource(BackdropSource source);
    // Paints the blurred backdrop behind `control` into `shape` (control coordinates).
    void paint(QPainter &painter, const QWidget &control, const QPainterPath &shape);

    int blurCount() const { return _blurCount; }

private:
    struct Key {
        QRect area;
        qreal dpr = 0;
        quint64 revision = 0;
        bool operator==(const Key &) const = default;
    };

    BackdropSource _source;
    QImage _blurred; // at device resolution, already cut to _shape
    Key _key;
    QPainterPath _shape;
    bool _valid = false;
    int _blurCount = 0;
};

// Box-blurs `image` (premultiplied ARGB) in place: three passes approximate a Gaussian.
void boxBlur(QImage &image, int radius);
