#pragma once

#include "widgets/aurora_painter.h"
#include "widgets/layer_cache.h"

#include <QWidget>

class VpnController;

// Fills the main screen behind its content: the page colour and the aurora,
// which follows the controller's state, engine and pulse. While disconnected
// the aurora is dark and pulse ticks cost nothing.
class AuroraBackground : public QWidget {
    Q_OBJECT
public:
    explicit AuroraBackground(VpnController &controller, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AuroraPainter _currentAurora() const;
    void _refresh();

    VpnController &_controller;
    AuroraPainter _aurora;
    LayerCache _glows;
};
