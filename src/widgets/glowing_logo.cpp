#include "widgets/glowing_logo.h"

#include "controllers/vpn_controller.h"
#include "widgets/brand_logo.h"
#include "widgets/paint_helpers.h"

#include <QPainter>

GlowingLogo::GlowingLogo(VpnController &controller, QWidget *parent)
    : QWidget(parent),
      _controller(controller)
{
    setFixedSize(side + 2 * overflow, side + 2 * overflow);
    auto *logo = new BrandLogo(side, this);
    logo->move(logoSquare().topLeft());
    _shown = {_controller.status(), breathStep(_controller.pulse().value())};
    QObject::connect(&_controller.pulse(), &AnimationController::valueChanged, this, &GlowingLogo::_refresh);
    QObject::connect(&_controller, &VpnController::changed, this, &GlowingLogo::_refresh);
}

QRect GlowingLogo::logoSquare() const { return {overflow, overflow, side, side}; }

double GlowingLogo::glowIntensity(VpnStatus status, double pulse)
{
    const double b = breath(pulse);
    switch (status) {
    case VpnStatus::disconnected: return 0.0;
    case VpnStatus::connecting:
    case VpnStatus::disconnecting: return 0.07 + 0.09 * b;
    case VpnStatus::connected: return 0.10 + 0.12 * b;
    }
    return 0.0;
}

LogoGlowPainter GlowingLogo::_currentGlow() const
{
    return {.intensity = glowIntensity(_controller.status(), _controller.pulse().value())};
}

void GlowingLogo::_refresh()
{
    // The glow only fades with the breath: it follows the breath steps.
    const std::pair shown{_controller.status(), breathStep(_controller.pulse().value())};
    if (shown == _shown)
        return;
    _shown = shown;
    update();
}

void GlowingLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    _currentGlow().paint(painter, logoSquare(), &_glowLayer);
}
