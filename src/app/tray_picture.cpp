#include "app/tray_picture.h"

#include "widgets/palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The orb's shield, fitted to a square.
QPainterPath shield(const QRectF &square)
{
    const double s = square.width() * 0.5;
    const double h = 1.18 * s;
    const QPointF c = square.center();
    const double left = c.x() - s / 2, right = c.x() + s / 2, top = c.y() - h / 2, bottom = c.y() + h / 2;
    const double k = 0.12 * s;
    QPainterPath path;
    path.moveTo(left + k, top);
    path.lineTo(right - k, top);
    path.quadTo(right, top, right, top + 0.1 * h);
    path.lineTo(right, top + 0.52 * h);
    path.cubicTo(right, top + 0.78 * h, c.x() + 0.18 * s, bottom - 0.06 * h, c.x(), bottom);
    path.cubicTo(c.x() - 0.18 * s, bottom - 0.06 * h, left, top + 0.78 * h, left, top + 0.52 * h);
    path.lineTo(left, top + 0.1 * h);
    path.quadTo(left, top, left + k, top);
    path.closeSubpath();
    return path;
}

QPixmap picture(int size, VpnStatus status, EngineType engine)
{
    const bool speed = engine == EngineType::speedAwg;
    const QColor accent = speed ? palette::speedAccent : palette::bunkerAccent;
    const QColor light = speed ? palette::speedAccentLight : palette::bunkerAccentLight;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double stroke = std::max(1.0, size / 16.0);
    const QRectF disc = QRectF(0, 0, size, size).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);

    const bool up = status == VpnStatus::connected;
    const bool busy = status == VpnStatus::connecting || status == VpnStatus::disconnecting;
    painter.setPen(QPen(up ? light : busy ? accent : palette::withOpacity(Qt::white, 0.35), stroke));
    painter.setBrush(QColor::fromRgba(speed ? 0xFF1A0F26 : 0xFF0A1828));
    painter.drawEllipse(disc);

    const QPainterPath outline = shield(disc);
    if (up) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(light);
    } else {
        painter.setPen(QPen(busy ? accent : palette::withOpacity(Qt::white, 0.75), stroke, Qt::SolidLine,
                            Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(busy ? palette::withOpacity(accent, 0.25) : Qt::transparent);
    }
    painter.drawPath(outline);
    return pixmap;
}

} // namespace

QIcon trayPicture(VpnStatus status, EngineType engine)
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(picture(size, status, engine));
    return icon;
}
