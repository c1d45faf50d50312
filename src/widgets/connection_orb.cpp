#include "widgets/connection_orb.h"

#include <algorithm>

#include "controllers/vpn_controller.h"
#include "support/curves.h"
#include "widgets/accessibility.h"
#include "widgets/display_text.h"
#include "widgets/focus_mark.h"
#include "widgets/paint_helpers.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// Under the pointer the rim lights up a little, the same for both engines.
const QColor hoverRim = QColor::fromRgba(0x59D67EFF);
constexpr double focusGap = 7.0; // from the body to the focus mark, inside the progress arc's reach
} // namespace

ConnectionOrb::ConnectionOrb(VpnController &controller, QWidget *parent)
    : TapArea(parent),
      _controller(controller),
      _rippleCurve(curves::easeOut()),
      _shutdownCurve(curves::easeIn())
{
    setFixedSize(side + 2 * overflow, side + 2 * overflow);
    unsetCursor(); // the hand cursor covers the orb's square only
    _frame = _currentFrame();
    _describe();

    for (AnimationController *animation :
         {&_controller.pulse(), &_controller.ripple(), &_controller.shutdown()})
        QObject::connect(animation, &AnimationController::valueChanged, this, &ConnectionOrb::_refresh);
    QObject::connect(&_controller, &VpnController::changed, this, [this] {
        _describe();
        _refresh();
    });
    // A tap runs on by itself; the controller reports through `changed`.
    QObject::connect(this, &TapArea::tapped, this, [this] { _controller.toggle(); });
}

QRect ConnectionOrb::orbSquare() const { return {overflow, overflow, _side, _side}; }

void ConnectionOrb::setSide(int orbSide)
{
    orbSide = std::clamp(orbSide, int(smallestSide), int(side));
    if (orbSide == _side)
        return;
    _side = orbSide;
    setFixedSize(_side + 2 * overflow, _side + 2 * overflow);
    update();
}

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

void ConnectionOrb::_describe()
{
    // From every state but `disconnected` a press ends or abandons the tunnel.
    const QString action = _controller.status() == VpnStatus::disconnected ? QStringLiteral("Подключить")
                                                                           : QStringLiteral("Отключить");
    accessibility::setName(*this, action);
    accessibility::setDescription(*this, cutForDisplay(_controller.statusSubLabel()));
    setToolTip(action);
}

void ConnectionOrb::paintEvent(QPaintEvent *)
{
    _frame = _currentFrame();
    QPainter painter(this);
    _frame.paint(painter, orbSquare(), &_layers);
    const QPointF centre = QRectF(orbSquare()).center();
    const double radius = _side / 2.0;
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHovered())
        strokeCircle(painter, centre, radius - 0.25, 1.0, hoverRim);
    if (showsFocusMark()) {
        QPainterPath ring;
        ring.addEllipse(centre, radius + focusGap, radius + focusGap);
        focus_mark::paint(painter, ring);
    }
}

void ConnectionOrb::mouseMoveEvent(QMouseEvent *event)
{
    TapArea::mouseMoveEvent(event);
    // Set only when the pointer crosses the square's edge: each setting is sent to the window.
    if ((cursor().shape() == Qt::PointingHandCursor) == isHovered())
        return;
    if (isHovered())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}
