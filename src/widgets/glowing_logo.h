#pragma once

#include "models/vpn_status.h"
#include "widgets/layer_cache.h"
#include "widgets/logo_glow_painter.h"

#include <QWidget>

class BrandLogo;

// The small logo of the main screen's header with a glow behind it that breathes
// with the connection. The logo is a 64 × 64 square in the middle of the widget;
// the glow reaches `overflow` beyond it on every side, so the widget is larger.
class GlowingLogo : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 64;
    static constexpr int overflow = 20; // the glow's radius is 0.8 × 64

    explicit GlowingLogo(QWidget *parent = nullptr);

    // The connection state and the pulse the glow breathes with.
    void setLook(VpnStatus status, double pulse);

    // The 64 × 64 square in widget coordinates.
    QRect logoSquare() const;

    // How strongly the glow shows in `status` at the pulse value `pulse`.
    static double glowIntensity(VpnStatus status, double pulse);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VpnStatus _status = VpnStatus::disconnected;
    double _pulse = 0.0;
    std::pair<VpnStatus, int> _shown; // the state and breath step last painted
    LayerCache _glowLayer;
};
