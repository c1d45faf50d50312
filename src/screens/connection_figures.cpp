#include "screens/connection_figures.h"

#include "controllers/vpn_controller.h"
#include "screens/traffic_figures.h"
#include "widgets/accessibility.h"
#include "widgets/palette.h"
#include "widgets/typography.h"

#include <QEvent>
#include <QPainter>

using namespace std::chrono_literals;

namespace {
QFont figuresFont() { return typography::sans(12); }
} // namespace

ConnectionFigures::ConnectionFigures(VpnController &controller, QWidget *parent)
    : QWidget(parent),
      _controller(controller),
      _ticks(controller, 1s, [this] { _refresh(); })
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    accessibility::setRole(*this, QAccessible::StaticText);
    sync();
}

QSize ConnectionFigures::sizeHint() const { return {0, QFontMetrics(figuresFont()).height()}; }

void ConnectionFigures::sync()
{
    _ticks.setRunning(_controller.connectedSinceMs() && isVisible() && !window()->isMinimized());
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

void ConnectionFigures::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window is minimised and restored without hiding its widgets.
    if (_watchedWindow != window()) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
    sync();
}

void ConnectionFigures::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    sync();
}

bool ConnectionFigures::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _watchedWindow && event->type() == QEvent::WindowStateChange)
        sync();
    return QWidget::eventFilter(watched, event);
}
