#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

// A backdrop that depends on nothing but its size: the page colour with a glow
// over it. Large glows are costly to draw, so the picture is rendered once per
// size and pixel ratio into an image, and every repaint only copies from it.
class StillBackdrop : public QWidget {
    Q_OBJECT
public:
    using GlowPainter = std::function<void(QPainter &, const QRectF &)>;

    explicit StillBackdrop(GlowPainter paintGlow, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    GlowPainter _paintGlow;
    QImage _picture;
};
