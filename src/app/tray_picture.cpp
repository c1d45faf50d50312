#include "app/tray_picture.h"

#include "widgets/palette.h"
#include "widgets/shield_outline.h"

#include <QPainter>
#include <QPixmap>

namespace {

// The share of its colour a connected picture keeps while no traffic goes through.
constexpr double stalledLight = 0.45;

QPixmap picture(int size, VpnStatus status, EngineType engine, bool stalled)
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
    const QColor shown = up && stalled ? palette::withOpacity(light, stalledLight) : light;
    painter.setPen(QPen(up ? shown : busy ? accent : palette::withOpacity(Qt::white, 0.35), stroke));
    painter.setBrush(QColor::fromRgba(speed ? 0xFF1A0F26 : 0xFF0A1828));
    painter.drawEllipse(disc);

    const QPainterPath outline = shieldOutline(disc.center(), disc.width() * 0.5);
    if (up) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(shown);
    } else {
        painter.setPen(QPen(busy ? accent : palette::withOpacity(Qt::white, 0.75), stroke, Qt::SolidLine,
                            Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(busy ? palette::withOpacity(accent, 0.25) : Qt::transparent);
    }
    painter.drawPath(outline);
    return pixmap;
}

} // namespace

QIcon trayPicture(VpnStatus status, EngineType engine, bool stalled)
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(picture(size, status, engine, stalled));
    return icon;
}
