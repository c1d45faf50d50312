#include "widgets/glowing_logo.h"

#include "controllers/vpn_controller.h"
#include "widgets/brand_logo.h"
#include "widgets/paint_helpers.h"

#include <QPainter>

GlowingLogo::GlowingLogo(VpnController &controller, QWidget *parent)
    : QWidget(parent), _controller(controller)
{
    setFixedSize(side + 2 * overflow, side + 2 * overflow);
    auto *logo = new BrandLogo(side, this);
    logo->move(logoSquare().topLeft());
    _glow = currentGlow();
    QObject::connect(&_controller.pulse(), &AnimationController::valueChanged, this,
                     &GlowingLogo::refresh);
    QObject::connect(&_controller, &VpnController::changed, this, &GlowingLogo::refresh);
}

QRect GlowingLogo::logoSquare() const { return {overflow, overflow, side, side}; }

double GlowingLogo::glowIntensity(VpnStatus status, double pulse)
{
    const double b = breath(pulse);
    switch (status) {
    case VpnStatus::disconnected:
        return 0.0;
    case VpnStatus::connecting:
    case VpnStatus::disconnecting:
        return 0.07 + 0.09 * b;
    case VpnStatus::connected:
        return 0.10 + 0.12 * b;
    }
    return 0.0;
}

LogoGlowPainter GlowingLogo::currentGlow() const
{
    return {.intensity = glowIntensity(_controller.status(), _controller.pulse().value())};
}

void GlowingLogo::refresh()
{
    const LogoGlowPainter next = currentGlow();
    if (!next.shouldRepaint(_glow))
        return;
    _glow = next;
    update();
}

void GlowingLogo::paintEvent(QPaintEvent *)
{
    _glow = currentGlow();
    QPainter painter(this);
    _glow.paint(painter, logoSquare());
}
