#include "screens/engine_toggle.h"

#include "controllers/vpn_controller.h"
#include "platform/haptics.h"
#include "screens/main_screen_model.h"
#include "support/curves.h"
#include "widgets/accessibility.h"
#include "widgets/focus_mark.h"
#include "widgets/palette.h"
#include "widgets/typography.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

using namespace std::chrono_literals;

namespace {
constexpr int inset = 4;
constexpr int glowSpread = 14;
const QColor trackFill = QColor::fromRgba(0x0FFFFFFF);
const QColor trackBorder = QColor::fromRgba(0x1FFFFFFF);

struct HighlightLook {
    QColor fill, border, glow;
};

HighlightLook lookOf(EngineType engine)
{
    if (engine == EngineType::speedAwg)
        return {palette::speedAccent, QColor::fromRgba(0x4DFFFFFF), QColor::fromRgba(0x66BF5AF2)};
    return {QColor::fromRgba(0xFF0A1828), QColor::fromRgba(0x3879C8FF), QColor::fromRgba(0x4779C8FF)};
}
} // namespace

EngineToggle::SegmentContent::SegmentContent(Clock &clock, Icon icon, QString label, QString hint,
                                             QColor activeColor, QWidget *parent)
    : TapArea(parent),
      _icon(icon),
      _label(std::move(label)),
      _activeColor(activeColor),
      _selected(clock, 220ms, curves::easeInOutCubicEmphasized(), 0.0, [this] { update(); })
{
    setAccessibleRole(QAccessible::RadioButton);
    setAccessibleName(_label);
    setToolTip(hint);
}

void EngineToggle::SegmentContent::setSelected(bool selected, bool animate)
{
    setChecked(selected);
    // Only the chosen half takes the focus: the switch is one stop of the Tab order.
    setFocusPolicy(selected ? Qt::StrongFocus : Qt::NoFocus);
    if (animate) {
        _selected.setTarget(selected ? 1.0 : 0.0);
        return;
    }
    _selected.jumpTo(selected ? 1.0 : 0.0);
    update();
}

QColor EngineToggle::SegmentContent::textColor() const
{
    return lerpValue(QColor(Qt::white), _activeColor, _selected.value());
}

double EngineToggle::SegmentContent::textOpacity() const
{
    const double opacity = 0.5 + 0.5 * _selected.value();
    return isHovered() ? opacity + (1.0 - opacity) / 2.0 : opacity;
}

int EngineToggle::SegmentContent::textWeight() const
{
    // Weights blend in steps of 100, as type does.
    return int(std::lround((400 + 200 * _selected.value()) / 100.0)) * 100;
}

void EngineToggle::SegmentContent::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(textOpacity());
    const QFont font = typography::sans(13, QFont::Weight(textWeight()));
    const QFontMetrics metrics(font);
    constexpr int iconSize = 16;
    constexpr int spacing = 6;
    const int labelWidth = metrics.horizontalAdvance(_label);
    const int total = iconSize + spacing + labelWidth;
    const qreal x = (width() - total) / 2.0;
    const QColor colour = textColor();
    paintIcon(painter, _icon, QRectF(x, (height() - iconSize) / 2.0, iconSize, iconSize), colour);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRectF(x + iconSize + spacing, 0, labelWidth + 2, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, _label);
}

// The switch draws the focus mark around its highlight.
void EngineToggle::SegmentContent::focusInEvent(QFocusEvent *event)
{
    TapArea::focusInEvent(event);
    parentWidget()->update();
}

void EngineToggle::SegmentContent::focusOutEvent(QFocusEvent *event)
{
    TapArea::focusOutEvent(event);
    parentWidget()->update();
}

EngineToggle::EngineToggle(MainScreenModel &model, Clock &clock, Haptics &haptics, BackdropSource backdrop,
                           QWidget *parent)
    : QWidget(parent),
      _model(model),
      _haptics(haptics),
      _glass(std::move(backdrop)),
      _speed(new SegmentContent(clock, Icon::bolt, QStringLiteral("SPEED"),
                                QStringLiteral("SPEED: AmneziaWG и WireGuard, запасной путь через Hysteria2"),
                                Qt::white, this)),
      _bunker(new SegmentContent(clock, Icon::shield, QStringLiteral("BUNKER"),
                                 QStringLiteral("BUNKER: VLESS, для сетей со строгими фильтрами"),
                                 palette::bunkerAccentLight, this)),
      _position(clock, 300ms, curves::easeInOutCubicEmphasized(), 0.0, [this] { update(); }),
      _highlightFill(clock, 300ms, curves::easeInOutCubicEmphasized(), QColor(), [this] { update(); }),
      _highlightBorder(clock, 300ms, curves::easeInOutCubicEmphasized(), QColor(), [this] { update(); }),
      _glowColor(clock, 300ms, curves::easeInOutCubicEmphasized(), QColor(), [this] { update(); })
{
    setFixedHeight(trackHeight + 2 * glowRoom);
    accessibility::setRole(*this, QAccessible::Grouping);
    setAccessibleName(QStringLiteral("Режим подключения"));
    QObject::connect(_speed, &TapArea::tapped, this, [this] { _choose(EngineType::speedAwg); });
    QObject::connect(_bunker, &TapArea::tapped, this, [this] { _choose(EngineType::bunkerVless); });
}

void EngineToggle::_choose(EngineType engine)
{
    _haptics.medium();
    _model.setEngine(engine);
}

void EngineToggle::sync()
{
    const EngineType engine = _model.controller().engine();
    if (_synced && engine == _engine)
        return;
    _engine = engine;
    const HighlightLook look = lookOf(engine);
    const double position = engine == EngineType::speedAwg ? 0.0 : 1.0;
    if (_synced) {
        _position.setTarget(position);
        _highlightFill.setTarget(look.fill);
        _highlightBorder.setTarget(look.border);
        _glowColor.setTarget(look.glow);
    } else {
        _position.jumpTo(position);
        _highlightFill.jumpTo(look.fill);
        _highlightBorder.jumpTo(look.border);
        _glowColor.jumpTo(look.glow);
    }
    const bool hadFocus = _speed->hasFocus() || _bunker->hasFocus();
    _speed->setSelected(engine == EngineType::speedAwg, _synced);
    _bunker->setSelected(engine == EngineType::bunkerVless, _synced);
    if (hadFocus) // the focus follows the choice
        (engine == EngineType::speedAwg ? _speed : _bunker)->setFocus(Qt::OtherFocusReason);
    _synced = true;
    update();
}

void EngineToggle::keyPressEvent(QKeyEvent *event)
{
    std::optional<EngineType> wanted;
    if (event->key() == Qt::Key_Left)
        wanted = EngineType::speedAwg;
    else if (event->key() == Qt::Key_Right)
        wanted = EngineType::bunkerVless;
    if (!wanted) {
        QWidget::keyPressEvent(event);
        return;
    }
    // An arrow towards the half already chosen leads nowhere.
    if (*wanted != _model.controller().engine())
        _choose(*wanted);
}

QRectF EngineToggle::trackRect() const
{
    return QRectF(rect()).adjusted(glowRoom, glowRoom, -glowRoom, -glowRoom);
}

QRectF EngineToggle::highlightRect() const
{
    const QRectF track = trackRect();
    const qreal half = (track.width() - 2.0 * inset) / 2.0;
    return QRectF(track.left() + inset + half * _position.value(), track.top() + inset, half,
                  track.height() - 2.0 * inset);
}

void EngineToggle::resizeEvent(QResizeEvent *)
{
    const QRect track = trackRect().toRect();
    const int half = track.width() / 2;
    _speed->setGeometry(track.left(), track.top(), half, track.height());
    _bunker->setGeometry(track.left() + half, track.top(), track.width() - half, track.height());
}

// A soft white blot the size of the highlight, blurred once per size and tinted per frame.
const QImage &EngineToggle::_glowMaskFor(const QSize &size)
{
    const QSize full = size + QSize(2 * glowSpread, 2 * glowSpread);
    if (_glowMask.size() != full) {
        QImage mask(full, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        const qreal r = size.height() / 2.0;
        painter.drawRoundedRect(QRectF(glowSpread, glowSpread, size.width(), size.height()), r, r);
        painter.end();
        boxBlur(mask, glowSpread / 3);
        _glowMask = std::move(mask);
    }
    return _glowMask;
}

void EngineToggle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF trackBox = trackRect().adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal trackRadius = trackBox.height() / 2.0;
    QPainterPath track;
    track.addRoundedRect(trackBox, trackRadius, trackRadius);
    _glass.paint(painter, *this, track);
    painter.setPen(QPen(trackBorder, 1.0));
    painter.setBrush(trackFill);
    painter.drawPath(track);

    const QRectF highlight = highlightRect();
    // The glow sits below the highlight, a little lower, tinted with the engine's colour.
    QImage glow = _glowMaskFor(highlight.size().toSize());
    {
        QPainter tint(&glow);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(glow.rect(), _glowColor.value());
    }
    painter.drawImage(highlight.topLeft() - QPointF(glowSpread, glowSpread - 4), glow);

    const qreal r = highlight.height() / 2.0;
    painter.setPen(QPen(_highlightBorder.value(), 1.0));
    painter.setBrush(_highlightFill.value());
    painter.drawRoundedRect(highlight.adjusted(0.5, 0.5, -0.5, -0.5), r, r);

    if (_speed->showsFocusMark() || _bunker->showsFocusMark()) {
        QPainterPath ring;
        ring.addRoundedRect(highlight.adjusted(-1.5, -1.5, 1.5, 1.5), r + 1.5, r + 1.5);
        focus_mark::paint(painter, ring);
    }
}
