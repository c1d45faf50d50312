#include "widgets/glowing_logo.h"

#include "widgets/brand_logo.h"
#include "widgets/paint_helpers.h"

#include <QPainter>

GlowingLogo::GlowingLogo(QWidget *parent) : QWidget(parent)
{
    setFixedSize(side + 2 * overflow, side + 2 * overflow);
    auto *logo = new BrandLogo(side, this);
    logo->move(logoSquare().topLeft());
    _shown = {_status, breathStep(_pulse)};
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

void GlowingLogo::setLook(VpnStatus status, double pulse)
{
    _status = status;
    _pulse = pulse;
    // The glow only fades with the breath: it follows the breath steps.
    const std::pair shown{status, breathStep(pulse)};
    if (shown == _shown)
        return;
    _shown = shown;
    update();
}

void GlowingLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    LogoGlowPainter{.intensity = glowIntensity(_status, _pulse)}.paint(painter, logoSquare(), &_glowLayer);
}
