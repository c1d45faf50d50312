#include "widgets/aurora_background.h"

#include "widgets/palette.h"

#include <QPaintEvent>
#include <QPainter>

AuroraBackground::AuroraBackground(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // the page colour covers every pixel
}

void AuroraBackground::setLook(VpnStatus status, EngineType engine, double pulse)
{
    const AuroraPainter next{.status = status, .pulse = pulse, .engine = engine};
    const bool bothDark = next.status == VpnStatus::disconnected && _aurora.status == VpnStatus::disconnected;
    if (bothDark || !next.shouldRepaint(_aurora))
        return;
    _aurora = next;
    update();
}

void AuroraBackground::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Rectangle by rectangle: a repaint of several breathing widgets at once
    // would otherwise clip to a region of many rectangles, which the raster
    // engine draws span by span, handing each large draw to helper threads.
    for (const QRect &area : event->region()) {
        painter.setClipRect(area);
        painter.fillRect(area, palette::page);
        _aurora.paint(painter, QRectF(rect()), &_glows);
    }
}
