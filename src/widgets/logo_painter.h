#pragma once

#include <QImage>
#include <QRectF>

class QPainter;

// Draws the logo image stretched to the whole rectangle with the screen blend
// mode, so the image's dark parts add nothing to what lies beneath and only its
// light parts show. A null image draws nothing.
struct LogoPainter {
    QImage image;

    void paint(QPainter &painter, const QRectF &rect) const;
    bool shouldRepaint(const LogoPainter &old) const { return image.cacheKey() != old.image.cacheKey(); }
};
