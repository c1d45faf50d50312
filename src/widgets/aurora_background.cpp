#include "widgets/aurora_background.h"

#include "controllers/vpn_controller.h"
#include "widgets/palette.h"

#include <QPaintEvent>
#include <QPainter>

AuroraBackground::AuroraBackground(VpnController &controller, QWidget *parent)
    : QWidget(parent),
      _controller(controller)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // the page colour covers every pixel
    _aurora = _currentAurora();
    QObject::connect(&_controller.pulse(), &AnimationController::valueChanged, this,
                     &AuroraBackground::_refresh);
    QObject::connect(&_controller, &VpnController::changed, this, &AuroraBackground::_refresh);
}

AuroraPainter AuroraBackground::_currentAurora() const
{
    return {
        .status = _controller.status(), .pulse = _controller.pulse().value(), .engine = _controller.engine()};
}

void AuroraBackground::_refresh()
{
    const AuroraPainter next = _currentAurora();
    const bool bothDark = next.status == VpnStatus::disconnected && _aurora.status == VpnStatus::disconnected;
    if (bothDark || !next.shouldRepaint(_aurora))
        return;
    _aurora = next;
    update();
}

void AuroraBackground::paintEvent(QPaintEvent *event)
{
    _aurora = _currentAurora();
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
