/*
 * Draws the button from three moving values: the fill and scale animations and the spinner's
 * elapsed time, each of which asks for a repaint as it changes. setLoading() switches taps, fill
 * and spinner together, and paintEvent() then shows either the ring or the label. setPressed()
 * acts on the scale alone.
 */
#include "screens/sign_in_button.h"

#include "support/clock.h"
#include "support/curves.h"
#include "widgets/focus_mark.h"
#include "widgets/typography.h"

#include <QPainter>
#include <QPainterPath>

using namespace std::chrono_literals;

namespace {
constexpr qreal radius = 16.0;
const QColor labelColor = QColor::fromRgba(0xFF0B0710);
const QColor loadingFill = QColor::fromRgba(0xBFFFFFFF);
const QColor hoverTint = QColor::fromRgba(0x1ABF5AF2); // a breath of lilac over the white
} // namespace

SignInButton::SignInButton(Clock &clock, QWidget *parent)
    : TapArea(parent),
      _fill(clock, 160ms, QEasingCurve(QEasingCurve::Linear), Qt::white, [this] { update(); }),
      _scale(clock, 90ms, curves::easeOut(), 1.0, [this] { update(); }),
      _spinner(std::make_unique<Ticker>(clock, [this](qint64 elapsed) {
          _spinnerMs = elapsed;
          update();
      }))
{
    setFixedHeight(buttonHeight);
    setAccessibleName(QStringLiteral("Войти"));
}

SignInButton::~SignInButton() = default;

void SignInButton::setLoading(bool loading)
{
    // A repeated call must not start a spinner that is already running.
    if (loading == _loading)
        return;
    _loading = loading;
    setTappable(!loading);
    _fill.setTarget(loading ? loadingFill : QColor(Qt::white));
    if (loading)
        _spinner->start();
    else
        _spinner->stop();
    update();
}

void SignInButton::setPressed(bool pressed) { _scale.setTarget(pressed ? 0.97 : 1.0); }

void SignInButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Taken from QRectF, since QRect::center() rounds to whole pixels: for a height of 54 it gives
    // 26, not 27.
    const QPointF centre = QRectF(rect()).center();
    // Scales about the centre instead of the top left corner. At 0.97 a button 300 wide draws in
    // by 4.5 pixels on each side.
    painter.translate(centre);
    painter.scale(_scale.value(), _scale.value());
    painter.translate(-centre);

    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, _fill.value());
    if (isHovered() && isTappable())
        painter.fillPath(shape, hoverTint);
    if (showsFocusMark())
        focus_mark::paint(painter, shape);

    if (_loading) {
        const qreal side = 22;
        const QRectF ring(centre.x() - side / 2, centre.y() - side / 2, side, side);
        painter.setPen(QPen(labelColor, 2.4, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // drawArc() counts in sixteenths of a degree, anticlockwise, so the minus turns the ring
        // clockwise, once a second. At 250 ms the start is -90 * 16 = -1440, the bottom of the
        // ring; the arc covers 270 degrees and leaves a quarter open.
        const int start = int(-(_spinnerMs % 1000) * 360 / 1000) * 16;
        painter.drawArc(ring, start, 270 * 16);
        return;
    }
    painter.setPen(labelColor);
    painter.setFont(typography::sans(16, QFont::DemiBold));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Войти"));
}
