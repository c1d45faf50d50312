#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// The brand logo in a size × size square. The image is decoded once per widget,
// in a call posted by its first paint and never on the paint path, so the first
// frame of a screen never waits for it; until then, and for good when the asset
// is missing or unreadable, the square stays empty. Only the copy at the
// square's device pixels is kept; a new pixel ratio (the window moved to another
// screen) decodes it again.
class BrandLogo : public QWidget {
    Q_OBJECT
public:
    explicit BrandLogo(int size, QWidget *parent = nullptr,
                       const QString &asset = QStringLiteral(":/logo_cutout.png"));

    bool hasImage() const { return !_scaled.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _load(QSize pixels, qreal ratio);

    QString _asset;
    QImage _scaled;        // the logo at the square's device pixels
    QSize _requested;      // the device size a posted decode will produce
    bool _readable = true; // false once the asset failed to decode
};
