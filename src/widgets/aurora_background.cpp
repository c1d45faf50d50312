#include "widgets/aurora_background.h"

#include "controllers/vpn_controller.h"
#include "widgets/palette.h"

#include <QPainter>

AuroraBackground::AuroraBackground(VpnController &controller, QWidget *parent)
    : QWidget(parent), _controller(controller)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // the page colour covers every pixel
    _aurora = currentAurora();
    QObject::connect(&_controller.pulse(), &AnimationController::valueChanged, this,
                     &AuroraBackground::refresh);
    QObject::connect(&_controller, &VpnController::changed, this, &AuroraBackground::refresh);
}

AuroraPainter AuroraBackground::currentAurora() const
{
    return {.status = _controller.status(),
            .pulse = _controller.pulse().value(),
            .engine = _controller.engine()};
}

void AuroraBackground::refresh()
{
    const AuroraPainter next = currentAurora();
    const bool bothDark =
        next.status == VpnStatus::disconnected && _aurora.status == VpnStatus::disconnected;
    if (bothDark || !next.shouldRepaint(_aurora))
        return;
    _aurora = next;
    update();
}

void AuroraBackground::paintEvent(QPaintEvent *)
{
    _aurora = currentAurora();
    QPainter painter(this);
    painter.fillRect(rect(), palette::page);
    _aurora.paint(painter, QRectF(rect()), &_glows);
}
