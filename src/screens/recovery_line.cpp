/*
 * Turns the controller's recovery state into one centred line of text, the cause followed by a
 * countdown. sync() decides whether the one-second ticks run and then refreshes; a tick only
 * refreshes. _refresh() reads the state anew and stores both texts, which paintEvent() draws
 * without asking the controller again.
 */
#include "screens/recovery_line.h"

#include "controllers/failure_wording.h"
#include "controllers/vpn_controller.h"
#include "widgets/accessibility.h"
#include "widgets/palette.h"
#include "widgets/seen_watch.h"
#include "widgets/typography.h"

#include <QPainter>

using namespace std::chrono_literals;

namespace {
QFont lineFont() { return typography::sans(12); }
const QString separator = QStringLiteral(" · ");
} // namespace

RecoveryLine::RecoveryLine(VpnController &controller, QWidget *parent)
    : QWidget(parent),
      _controller(controller),
      _ticks(
          controller.clock(), 1s, [&controller] { return controller.recovery().nextAttemptAtMs; },
          [this] { _refresh(); }),
      _seen(new SeenWatch(*this, [this] { sync(); }))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // What failed is news, as the error panel's is; the screen announces it as a recovery begins.
    accessibility::setRole(*this, QAccessible::AlertMessage);
    sync();
}

QString RecoveryLine::causeLine(const ConnectionError &cause)
{
    // What to do is the client's own while it recovers: what happened is all the line says.
    return FailureWording::of(cause).what;
}

QString RecoveryLine::countdownFor(qint64 untilMs)
{
    // Rounds up to whole seconds: 9001 to 10000 ms read as 10, and 1 ms still as 1, so 0 is not
    // shown; a due or past time gives an empty text.
    if (untilMs <= 0)
        return {};
    return tr("повтор через %1 с").arg((untilMs + 999) / 1000);
}

QSize RecoveryLine::sizeHint() const { return {0, QFontMetrics(lineFont()).height()}; }

void RecoveryLine::sync()
{
    const RecoveryState &recovery = _controller.recovery();
    // Without a set next attempt there is nothing to count. The refresh below runs even while
    // unseen, so the accessible name stays current.
    _ticks.setRunning(recovery.active && recovery.nextAttemptAtMs && _seen->seen());
    _refresh();
}

void RecoveryLine::_refresh()
{
    const RecoveryState &recovery = _controller.recovery();
    const QString cause = recovery.active ? causeLine(recovery.cause) : QString();
    const QString countdown = recovery.active && recovery.nextAttemptAtMs
                                  ? countdownFor(*recovery.nextAttemptAtMs - _controller.clock().nowMs())
                                  : QString();
    // An unchanged pair of texts costs no repaint.
    if (cause == _cause && countdown == _countdown)
        return;
    _cause = cause;
    _countdown = countdown;
    accessibility::setName(*this, cause);
    update();
}

void RecoveryLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(lineFont());
    painter.setPen(palette::dimmedText);
    const QFontMetrics metrics = painter.fontMetrics();
    // The countdown is what changes: the cause gives way to it.
    const QString tail =
        _countdown.isEmpty() ? QString() : (_cause.isEmpty() ? QString() : separator) + _countdown;
    // The tail is measured with its separator, so only the cause is shortened.
    const QString cause =
        metrics.elidedText(_cause, Qt::ElideRight, width() - metrics.horizontalAdvance(tail));
    painter.drawText(rect(), Qt::AlignCenter, cause + tail);
}
