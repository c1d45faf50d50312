#include "screens/connection_figures.h"

#include "controllers/vpn_controller.h"
#include "screens/traffic_figures.h"
#include "widgets/accessibility.h"
#include "widgets/palette.h"
#include "widgets/seen_watch.h"
#include "widgets/typography.h"

#include <QPainter>

using namespace std::chrono_literals;

namespace {
QFont figuresFont() { return typography::sans(12); }
} // namespace

ConnectionFigures::ConnectionFigures(VpnController &controller, QWidget *parent)
    : QWidget(parent),
      _controller(controller),
      _ticks(
          controller.clock(), 1s, [&controller] { return controller.connectedSinceMs(); },
          [this] { _refresh(); }),
      _seen(new SeenWatch(*this, [this] { sync(); }))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    accessibility::setRole(*this, QAccessible::StaticText);
    sync();
}

QSize ConnectionFigures::sizeHint() const { return {0, QFontMetrics(figuresFont()).height()}; }

void ConnectionFigures::sync()
{
    _ticks.setRunning(_controller.connectedSinceMs() && _seen->seen());
    _refresh();
}

void ConnectionFigures::_refresh()
{
    const std::optional<qint64> since = _controller.connectedSinceMs();
    const QString text =
        since ? traffic_figures::line(_controller.clock().nowMs() - *since, _controller.readTraffic())
              : QString();
    if (text == _text)
        return;
    _text = text;
    accessibility::setName(*this, text);
    update();
}

void ConnectionFigures::paintEvent(QPaintEvent *)
{
    if (_text.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(figuresFont());
    painter.setPen(palette::dimmedText);
    painter.drawText(rect(), Qt::AlignCenter,
                     painter.fontMetrics().elidedText(_text, Qt::ElideMiddle, width()));
}
