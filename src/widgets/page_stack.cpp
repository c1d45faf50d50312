/*
 * Swaps pages at once and, in a visible stack, hides the swap under an overlay that blends two
 * still pictures, so the new page is already current while the animation runs. _present takes the
 * pictures and starts the controller; its value changes reach _onTransitionFrame, which updates
 * the overlay and hides it at the end. Separately, showEvent puts event filters on the top-level
 * window and its native handle, and their events lead to _syncSeen, which switches painting and
 * the clock's unseen state together.
 */
#include "widgets/page_stack.h"

#include "support/animation_controller.h"
#include "support/clock.h"
#include "support/curves.h"
#include "widgets/focus_entry.h"
#include "widgets/palette.h"
#include "widgets/snapshot_painter.h"

#include <QEvent>
#include <QExposeEvent>
#include <QPainter>

// Paints the outgoing page's last picture with the incoming page's picture over it.
class PageStack::TransitionOverlay : public QWidget {
public:
    explicit TransitionOverlay(QWidget *parent) : QWidget(parent)
    {
        // Holds only because paintEvent fills the whole rectangle first; Qt no longer clears the
        // background for it.
        setAttribute(Qt::WA_OpaquePaintEvent);
        hide();
    }

    QPixmap outgoing;
    QPixmap incoming;
    SnapshotLook look;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette::page);
        if (!outgoing.isNull())
            painter.drawPixmap(rect(), outgoing);
        paintSnapshot(painter, rect(), incoming, look);
    }
};

PageStack::PageStack(Clock &clock, QWidget *parent)
    : QStackedWidget(parent),
      _clock(clock),
      _transition(std::make_unique<AnimationController>(clock, transitionDuration)),
      _overlay(new TransitionOverlay(this))
{
    QObject::connect(_transition.get(), &AnimationController::valueChanged, this,
                     &PageStack::_onTransitionFrame);
}

PageStack::~PageStack() = default;

void PageStack::replaceCurrent(QWidget *page) { _present(page, false); }

void PageStack::replaceAll(QWidget *page) { _present(page, true); }

bool PageStack::isTransitioning() const { return _overlay->isVisible(); }

void PageStack::_present(QWidget *page, bool removeEveryPage)
{
    const bool animate = isVisible();
    // Grabbed before the old page goes. During a running transition the overlay's blended frame is
    // taken instead, so the next one starts from what is on screen.
    QPixmap outgoing;
    if (animate)
        outgoing = _overlay->isVisible() ? _overlay->grab()
                                         : (currentWidget() ? currentWidget()->grab() : QPixmap());

    // Read before addWidget, which makes the page current by itself when the stack is empty.
    QWidget *old = currentWidget();
    addWidget(page);
    setCurrentWidget(page);
    focus_entry::enter(*page); // the keyboard starts on the new page
    // Counts down because removeWidget shifts the indices of the pages after the removed one.
    for (int i = count() - 1; i >= 0; --i) {
        QWidget *candidate = widget(i);
        if (candidate == page || (!removeEveryPage && candidate != old))
            continue;
        removeWidget(candidate);
        candidate->hide();
        // Deferred to the event loop, so a page can ask for its own replacement from one of its
        // handlers.
        candidate->deleteLater();
    }
    if (!animate)
        return;

    // grab() renders at the page's present size, so the size must be right first.
    page->resize(size());
    _overlay->outgoing = outgoing;
    _overlay->incoming = page->grab();
    _overlay->setGeometry(rect());
    _overlay->raise();
    _overlay->show();
    _transition->setValue(0.0);
    _onTransitionFrame();
    _transition->forward();
}

void PageStack::_onTransitionFrame()
{
    const double t = _transition->value();
    const double eased = curves::easeOutCubic().valueForProgress(t);
    // At eased 0.5 the incoming page has opacity 0.5 and scale 0.985.
    _overlay->look = {eased, 0.97 + 0.03 * eased, 0.0};
    if (t >= 1.0) {
        _overlay->hide();
        _overlay->outgoing = {};
        _overlay->incoming = {};
        return;
    }
    _overlay->update();
}

void PageStack::showEvent(QShowEvent *event)
{
    QStackedWidget::showEvent(event);
    _watchWindow();
    _syncSeen();
}

void PageStack::_watchWindow()
{
    // The stack can move to another window, and a window can get a new native handle, so each
    // filter is moved on its own.
    if (_window != window()) {
        if (_window)
            _window->removeEventFilter(this);
        _window = window();
        _window->installEventFilter(this);
    }
    if (_windowHandle != _window->windowHandle()) {
        if (_windowHandle)
            _windowHandle->removeEventFilter(this);
        _windowHandle = _window->windowHandle();
        if (_windowHandle) {
            _windowHandle->installEventFilter(this);
            // Exposure may have changed before the filter was in place, so the present state is
            // read here.
            _exposed = _windowHandle->isExposed();
        }
    }
}

bool PageStack::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _windowHandle && event->type() == QEvent::Expose) {
        // A covered window gets an expose event with nothing in it. isExposed()
        // says the same for the platform's own events, but only the region tells
        // for one sent straight to the window.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        _exposed = _windowHandle->isExposed() && !static_cast<QExposeEvent *>(event)->region().isEmpty();
        QT_WARNING_POP
        _syncSeen();
    } else if (watched == _window) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange: _syncSeen(); break;
        default: break;
        }
    }
    return QStackedWidget::eventFilter(watched, event);
}

void PageStack::_syncSeen()
{
    if (!_window)
        return;
    const bool unseen = !_window->isVisible() || _window->isMinimized() || !_exposed;
    // Turning updates back on also schedules a repaint, which brings the pages up to date.
    setUpdatesEnabled(!unseen);
    _clock.setWindowUnseen(unseen);
}

void PageStack::resizeEvent(QResizeEvent *event)
{
    QStackedWidget::resizeEvent(event);
    // The overlay is a plain child, not a page, so the stack's layout does not size it.
    _overlay->setGeometry(rect());
}
