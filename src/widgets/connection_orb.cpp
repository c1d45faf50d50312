#include "widgets/connection_orb.h"

#include "controllers/vpn_controller.h"

#include <QPainter>

ConnectionOrb::ConnectionOrb(VpnController &controller, QWidget *parent)
    : QWidget(parent), controller(controller)
{
    setFixedSize(280, 280);
    setCursor(Qt::PointingHandCursor);
    QObject::connect(&controller, &VpnController::changed, this, [this] { update(); });
}

void ConnectionOrb::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient body(QPointF(140, 84), 336);
    body.setColorAt(0, QColor::fromRgba(0xFF0E0816));
    body.setColorAt(1, QColor::fromRgba(0xFF060309));
    painter.setBrush(body);
    painter.setPen(QPen(QColor::fromRgba(0x2EBF5AF2), 0.5));
    painter.drawEllipse(QRectF(0.25, 0.25, 279.5, 279.5));
}

void ConnectionOrb::mousePressEvent(QMouseEvent *) { controller.toggle(); }
