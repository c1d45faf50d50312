#include "widgets/connection_orb.h"

#include <algorithm>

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

ConnectionOrb::ConnectionOrb(QWidget *parent)
    : TapArea(parent),
      _rippleCurve(curves::easeOut()),
      _shutdownCurve(curves::easeIn())
{
    setFixedSize(side + 2 * overflow, side + 2 * overflow);
    unsetCursor(); // the hand cursor covers the orb's square only
    _frame = _currentFrame();
    _describe();
}

void ConnectionOrb::setLook(const Look &look)
{
    const bool described = look.status == _look.status && look.stateLine == _look.stateLine;
    _look = look;
    if (!described)
        _describe();
    const OrbPainter next = _currentFrame();
    if (!next.shouldRepaint(_frame))
        return;
    _frame = next;
    update();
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
        .status = _look.status,
        .pulse = _look.pulse,
        .ripple = _rippleCurve.valueForProgress(_look.ripple),
        .shutdown = _shutdownCurve.valueForProgress(_look.shutdown),
        .engine = _look.engine,
        .dimmed = _look.stalled && _look.status == VpnStatus::connected,
    };
}

void ConnectionOrb::_describe()
{
    // From every state but `disconnected` a press ends or abandons the tunnel.
    const QString action =
        _look.status == VpnStatus::disconnected ? QStringLiteral("Подключить") : QStringLiteral("Отключить");
    accessibility::setName(*this, action);
    accessibility::setDescription(*this, cutForDisplay(_look.stateLine));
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
    if (isHovered()) {
        const QRectF bounds(centre - QPointF(radius + 1.0, radius + 1.0),
                            QSizeF(2 * radius + 2.0, 2 * radius + 2.0));
        LayerCache::paint(&_hoverRim, painter,
                          {0, bounds, hoverRim.rgba(),
                           [&](QPainter &p, double opacity) {
                               QColor rim = hoverRim;
                               rim.setAlphaF(float(hoverRim.alphaF() * opacity));
                               strokeCircle(p, centre, radius - 0.25, 1.0, rim);
                           }},
                          1.0);
    }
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
