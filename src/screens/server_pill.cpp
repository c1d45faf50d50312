#include "screens/server_pill.h"

#include "controllers/vpn_controller.h"
#include "screens/code_flags.h"
#include "screens/main_screen_model.h"
#include "support/curves.h"
#include "widgets/accessibility.h"
#include "widgets/display_text.h"
#include "widgets/flag_painter.h"
#include "widgets/focus_mark.h"
#include "widgets/icons.h"
#include "widgets/paint_helpers.h"
#include "widgets/palette.h"
#include "widgets/typography.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

using namespace std::chrono_literals;

namespace {
constexpr qreal radius = 18.0;
constexpr int padding = 16;
constexpr int flagBox = 30;
constexpr int dotSize = 7;
constexpr int chevronSize = 18;

QColor accentOf(EngineType engine)
{
    return engine == EngineType::speedAwg ? palette::speedAccent : palette::bunkerAccent;
}

QColor lightAccentOf(EngineType engine)
{
    return engine == EngineType::speedAwg ? palette::speedAccentLight : palette::bunkerAccentLight;
}

// Eases the pulse along half a cosine wave, so that the dot dims but never goes out: pulse 0 gives
// 0.45, 0.5 gives 0.725 and 1 gives 1.0.
double breathing(double pulse) { return 0.45 + 0.55 * (1.0 - std::cos(M_PI * pulse)) / 2.0; }

// What stands in the name's place before the subscription's locations have come in.
QString catalogueToCome(const VpnController &controller)
{
    return controller.subscriptionProblem().kind == SubscriptionProblem::Kind::unreachable
               ? QStringLiteral("Список локаций не получен")
               : QStringLiteral("Загружаем список локаций…");
}

} // namespace

ServerPill::ServerPill(MainScreenModel &model, Clock &clock, BackdropSource backdrop, QWidget *parent)
    : TapArea(parent),
      _model(model),
      _glass(std::move(backdrop)),
      _fill(clock, 400ms, curves::easeInOutCubicEmphasized(), palette::glassFill, [this] { update(); }),
      _border(clock, 400ms, curves::easeInOutCubicEmphasized(), palette::glassBorder, [this] { update(); }),
      _latency(clock, 700ms, curves::easeInOutCubicEmphasized(), 0.0, [this] { update(); })
{
    setFixedHeight(pillHeight);
    // Only the dot breathes, in the breath steps every breathing drawing shares; the
    // rest of the pill stays as painted.
    QObject::connect(&model.pulse(), &AnimationController::valueChanged, this, [this] {
        const int step = breathStep(_model.pulse().value());
        if (!dotColor() || step == _dotStep)
            return;
        _dotStep = step;
        update(dotRect());
    });
}

void ServerPill::sync()
{
    const ServerNode &server = _model.controller().selectedServer();
    // No location is invented: before the catalogue the pill says it is on its way.
    const QString name =
        server.isPlaceholder() ? catalogueToCome(_model.controller()) : cutForDisplay(server.name());
    const QString country = cutForDisplay(server.country());
    const std::optional<int> ms = server.latency().ms();
    // From one measured time to the next the number counts, and its counting paints.
    const bool counts = _synced && ms && _server && _server->latency().isMeasured();
    // Only what the pill shows counts: a probe pass that changes nothing here paints nothing.
    const bool looksTheSame = _server && _name == name && _country == country &&
                              flagFor(*_server) == flagFor(server) &&
                              (counts || _server->latency() == server.latency()) &&
                              _status == _model.shownStatus() && _engine == _model.controller().engine();
    const bool otherLocation = !_server || _server->id() != server.id();
    _server = server;
    _name = name;
    _country = country;
    setToolTip(server.isPlaceholder() ? QString() : QStringLiteral("Выбрать локацию"));
    // A reader speaks a change of the focused control's name: a new latency every
    // ten seconds would interrupt the user, so it is told when the pill is reached.
    if (otherLocation || !hasFocus())
        _describe();
    _status = _model.shownStatus();
    _engine = _model.controller().engine();
    const bool connecting = _status == VpnStatus::connecting;
    const bool connected = _status == VpnStatus::connected;
    const QColor fill = connected ? palette::withOpacity(lightAccentOf(_engine), 0.08) : palette::glassFill;
    const QColor border = connecting  ? palette::withOpacity(accentOf(_engine), 0.22)
                          : connected ? palette::withOpacity(lightAccentOf(_engine), 0.25)
                                      : palette::glassBorder;
    if (_synced) {
        _fill.setTarget(fill);
        _border.setTarget(border);
    } else {
        _fill.jumpTo(fill);
        _border.jumpTo(border);
        _synced = true;
    }
    // The first number after "—" or "нет ответа" stands at once: there is nothing to count from.
    if (counts)
        _latency.setTarget(*ms);
    else if (ms)
        _latency.jumpTo(*ms);
    if (!looksTheSame)
        update();
}

void ServerPill::_describe()
{
    // Before the catalogue there is nothing to open, nor a latency to tell.
    if (_server->isPlaceholder()) {
        accessibility::setName(*this, _name);
        return;
    }
    QStringList spoken{_name};
    if (!_country.isEmpty())
        spoken << _country;
    spoken << ::latencyText(_server->latency());
    accessibility::setName(*this,
                           spoken.join(QStringLiteral(", ")) + QStringLiteral(" — открыть список локаций"));
}

void ServerPill::focusInEvent(QFocusEvent *event)
{
    // Catches up on a latency that sync() held back during an earlier focus, before the base class
    // handles this one.
    if (_server)
        _describe();
    TapArea::focusInEvent(event);
}

QString ServerPill::flag() const { return _server ? flagFor(*_server) : QString(); }

QString ServerPill::latencyText() const
{
    if (!_server || _server->isPlaceholder())
        return {};
    // A measured time is shown as it counts to its new value.
    if (_server->latency().isMeasured())
        return ::latencyText(Latency::measured(int(std::lround(_latency.value()))));
    return ::latencyText(_server->latency());
}

QColor ServerPill::nameColor() const
{
    if (_status == VpnStatus::connecting)
        return accentOf(_engine);
    if (_status == VpnStatus::connected)
        return lightAccentOf(_engine);
    return palette::dimmedText;
}

// Disconnecting gives no dot either, so the dot goes as soon as the connection starts to close,
// not when it is down.
std::optional<QColor> ServerPill::dotColor() const
{
    if (_status == VpnStatus::connecting)
        return accentOf(_engine);
    if (_status == VpnStatus::connected)
        return lightAccentOf(_engine);
    return std::nullopt;
}

QRect ServerPill::dotRect() const
{
    // Placed from the right edge, with a pixel of room for the smoothed rim. At a width of 320 and
    // height 60, right is 278, the dot is 7 by 7 at (271, 26), and the result is 9 by 9 at (270,
    // 25).
    const int right = width() - padding - chevronSize - 8;
    return QRect(right - dotSize, (height() - dotSize) / 2, dotSize, dotSize).adjusted(-1, -1, 1, 1);
}

void ServerPill::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    _glass.paint(painter, *this, shape);
    painter.setPen(QPen(_border.value(), 1.0));
    painter.setBrush(_fill.value());
    painter.drawPath(shape);
    if (isHovered()) {
        painter.fillPath(shape, palette::hoverVeil);
        painter.strokePath(shape, QPen(palette::hoverBorder, 1.0));
    }
    if (showsFocusMark())
        focus_mark::paint(painter, shape);
    if (!_server)
        return;

    // Right to left: chevron, dot (or its space), latency; the lines take what is left.
    const QRectF chevron(width() - padding - chevronSize, (height() - chevronSize) / 2.0, chevronSize,
                         chevronSize);
    if (!_server->isPlaceholder())
        paintIcon(painter, Icon::chevronRight, chevron, palette::dimIcon);
    const QRect dot = dotRect().adjusted(1, 1, -1, -1);
    if (const auto colour = dotColor()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::withOpacity(*colour, breathing(_model.pulse().value())));
        painter.drawEllipse(dot);
    }
    // A breath of the dot repaints its square alone, and nothing else reaches into it.
    if (dotRect().contains(event->rect()))
        return;

    const QFont latencyFont = typography::sans(13);
    painter.setFont(latencyFont);
    const QString latency = latencyText();
    const int latencyWidth = QFontMetrics(latencyFont).horizontalAdvance(latency);
    const int latencyRight = dot.left() - 10;
    painter.setPen(palette::dimmedText);
    painter.drawText(QRect(latencyRight - latencyWidth, 0, latencyWidth, height()),
                     Qt::AlignVCenter | Qt::AlignRight, latency);

    painter.setPen(Qt::white);
    paintFlag(painter, QRect(padding, 0, flagBox, height()), flag(), typography::emoji(22));

    const int linesLeft = padding + flagBox + 12;
    const int linesWidth = std::max(0, latencyRight - latencyWidth - 12 - linesLeft);
    const QFont nameFont = typography::sans(15, QFont::Medium);
    const QFont countryFont = typography::sans(12);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics countryMetrics(countryFont);
    const bool twoLines = !_country.isEmpty();
    const int blockHeight = nameMetrics.height() + (twoLines ? countryMetrics.height() : 0);
    int y = (height() - blockHeight) / 2;
    painter.setFont(nameFont);
    painter.setPen(nameColor());
    painter.drawText(QRect(linesLeft, y, linesWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(_name, Qt::ElideRight, linesWidth));
    if (twoLines) {
        y += nameMetrics.height();
        painter.setFont(countryFont);
        painter.setPen(palette::dimIcon);
        painter.drawText(QRect(linesLeft, y, linesWidth, countryMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         countryMetrics.elidedText(_country, Qt::ElideRight, linesWidth));
    }
}
