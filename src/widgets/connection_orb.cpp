#include "widgets/connection_orb.h"

#include "controllers/vpn_controller.h"
#include "support/curves.h"

#include <QMouseEvent>
#include <QPainter>

ConnectionOrb::ConnectionOrb(VpnController &controller, QWidget *parent)
    : QWidget(parent),
      _controller(controller),
      _rippleCurve(curves::easeOut()),
      _shutdownCurve(curves::easeIn())
{
    setFixedSize(side + 2 * overflow, side + 2 * overflow);
    setMouseTracking(true); // the hand cursor covers the orb's square only
    _frame = _currentFrame();

    for (AnimationController *animation :
         {&_controller.pulse(), &_controller.ripple(), &_controller.shutdown()})
        QObject::connect(animation, &AnimationController::valueChanged, this, &ConnectionOrb::_refresh);
    QObject::connect(&_controller, &VpnController::changed, this, &ConnectionOrb::_refresh);
}

QRect ConnectionOrb::orbSquare() const { return {overflow, overflow, side, side}; }

OrbPainter ConnectionOrb::_currentFrame() const
{
    return {
        .status = _controller.status(),
        .pulse = _controller.pulse().value(),
        .ripple = _rippleCurve.valueForProgress(_controller.ripple().value()),
        .shutdown = _shutdownCurve.valueForProgress(_controller.shutdown().value()),
        .engine = _controller.engine(),
    };
}

void ConnectionOrb::_refresh()
{
    const OrbPainter next = _currentFrame();
    if (!next.shouldRepaint(_frame))
        return;
    _frame = next;
    update();
}

void ConnectionOrb::paintEvent(QPaintEvent *)
{
    _frame = _currentFrame();
    QPainter painter(this);
    _frame.paint(painter, orbSquare(), &_layers);
}

void ConnectionOrb::mousePressEvent(QMouseEvent *event)
{
    _pressed = event->button() == Qt::LeftButton && orbSquare().contains(event->position().toPoint());
    event->setAccepted(_pressed);
}

void ConnectionOrb::mouseReleaseEvent(QMouseEvent *event)
{
    const bool tapped =
        _pressed && event->button() == Qt::LeftButton && orbSquare().contains(event->position().toPoint());
    _pressed = false;
    if (tapped)
        _controller.toggle(); // runs on by itself; the controller reports through `changed`
}

void ConnectionOrb::mouseMoveEvent(QMouseEvent *event)
{
    const bool over = orbSquare().contains(event->position().toPoint());
    if (over != _pointerOverOrb) {
        _pointerOverOrb = over;
        if (over)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
    }
    QWidget::mouseMoveEvent(event);
}
