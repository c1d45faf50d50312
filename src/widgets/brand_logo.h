#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// The brand logo in a size × size square. The image is decoded once per widget,
// just after it is created and never on the paint path; until then, and for good
// when the asset is missing or unreadable, the square stays empty.
class BrandLogo : public QWidget {
    Q_OBJECT
public:
    explicit BrandLogo(int size, QWidget *parent = nullptr,
                       const QString &asset = QStringLiteral(":/logo_cutout.png"));

    bool hasImage() const { return !_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _load(const QString &asset);

    QImage _image;
    QImage _scaled; // _image at the square's device pixels, made when the pixel ratio is known
};
