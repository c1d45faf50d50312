// Draws the Lumiva emblem: a luminous ring around a shield with a four-point
// spark, in light lavender on a transparent ground. The client draws it with the
// screen blend, so only its light parts show.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

constexpr int edge = 512;
const QPointF centre(edge / 2.0, edge / 2.0);

// A soft band of light around a circle of `radius`, `width` wide on each side.
void glowBand(QPainter &painter, double radius, double width, QColor colour)
{
    QRadialGradient band(centre, radius + width);
    const double inner = (radius - width) / (radius + width);
    const double middle = radius / (radius + width);
    QColor clear = colour;
    clear.setAlpha(0);
    band.setColorAt(0.0, clear);
    band.setColorAt(inner, clear);
    band.setColorAt(middle, colour);
    band.setColorAt(1.0, clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(band);
    painter.drawEllipse(centre, radius + width, radius + width);
}

QPainterPath shield(double width)
{
    const double height = 1.18 * width;
    const double cx = centre.x();
    const double left = cx - width / 2, right = cx + width / 2;
    const double top = centre.y() - height / 2 + 6, tip = top + height;
    const double inset = 0.12 * width;
    QPainterPath path;
    path.moveTo(left + inset, top);
    path.lineTo(right - inset, top);
    path.quadTo(right, top, right, top + 0.1 * height);
    path.lineTo(right, top + 0.52 * height);
    path.cubicTo(right, top + 0.78 * height, cx + 0.18 * width, tip - 0.06 * height, cx, tip);
    path.cubicTo(cx - 0.18 * width, tip - 0.06 * height, left, top + 0.78 * height, left,
                 top + 0.52 * height);
    path.lineTo(left, top + 0.1 * height);
    path.quadTo(left, top, left + inset, top);
    path.closeSubpath();
    return path;
}

QPainterPath spark(QPointF at, double reach, double waist)
{
    QPainterPath path;
    path.moveTo(at.x(), at.y() - reach);
    path.quadTo(at.x() + waist, at.y() - waist, at.x() + reach, at.y());
    path.quadTo(at.x() + waist, at.y() + waist, at.x(), at.y() + reach);
    path.quadTo(at.x() - waist, at.y() + waist, at.x() - reach, at.y());
    path.quadTo(at.x() - waist, at.y() - waist, at.x(), at.y() - reach);
    path.closeSubpath();
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_logo OUTPUT.png\n");
        return 2;
    }
    QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const QColor lavender(0xE9, 0xD8, 0xFF);
    const QColor violet(0xC4, 0x8A, 0xFF);

    // The ring and its halo.
    glowBand(painter, 196, 44, QColor(0xB0, 0x6A, 0xF5, 70));
    glowBand(painter, 196, 14, QColor(0xD6, 0x9E, 0xFF, 150));
    QLinearGradient ringLight(QPointF(90, 70), QPointF(420, 450));
    ringLight.setColorAt(0.0, Qt::white);
    ringLight.setColorAt(0.55, lavender);
    ringLight.setColorAt(1.0, violet);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(ringLight), 9));
    painter.drawEllipse(centre, 196, 196);

    // An orbit around the shield; the shield's dark body hides its middle.
    painter.save();
    painter.translate(centre);
    painter.rotate(-24);
    QLinearGradient orbitLight(QPointF(-232, 0), QPointF(232, 0));
    orbitLight.setColorAt(0.0, QColor(0xD6, 0xB8, 0xFF, 40));
    orbitLight.setColorAt(0.5, QColor(0xE9, 0xD8, 0xFF, 200));
    orbitLight.setColorAt(1.0, QColor(0xD6, 0xB8, 0xFF, 40));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(orbitLight), 4));
    painter.drawEllipse(QRectF(-232, -62, 464, 124));
    painter.restore();

    // The shield: a dark body, a soft inner light, then a bright outline.
    const QPainterPath outline = shield(200);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x05, 0x03, 0x08));
    painter.drawPath(outline);
    QRadialGradient inner(centre + QPointF(0, -30), 170);
    inner.setColorAt(0.0, QColor(0xCE, 0x9C, 0xFF, 120));
    inner.setColorAt(1.0, QColor(0x40, 0x10, 0x70, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(inner);
    painter.drawPath(outline);
    QLinearGradient edgeLight(QPointF(0, 130), QPointF(0, 400));
    edgeLight.setColorAt(0.0, Qt::white);
    edgeLight.setColorAt(1.0, violet);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(edgeLight), 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(outline);

    // The spark in the shield's heart.
    const QPointF heart = centre + QPointF(0, -4);
    QRadialGradient sparkGlow(heart, 70);
    sparkGlow.setColorAt(0.0, QColor(255, 255, 255, 170));
    sparkGlow.setColorAt(1.0, QColor(0xC4, 0x8A, 0xFF, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sparkGlow);
    painter.drawEllipse(heart, 70, 70);
    painter.setBrush(Qt::white);
    painter.drawPath(spark(heart, 48, 7));
    painter.end();

    return image.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
