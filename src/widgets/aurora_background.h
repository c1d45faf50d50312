#pragma once

#include "widgets/aurora_painter.h"
#include "widgets/layer_cache.h"

#include <QWidget>

// Fills the main screen behind its content: the page colour and the aurora,
// which follows the connection's state, engine and pulse. While disconnected
// the aurora is dark and pulse ticks cost nothing.
class AuroraBackground : public QWidget {
    Q_OBJECT
public:
    explicit AuroraBackground(QWidget *parent = nullptr);

    void setLook(VpnStatus status, EngineType engine, double pulse);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AuroraPainter _aurora;
    LayerCache _glows;
};
