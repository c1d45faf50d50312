/*
 * Filters the events of a widget and of the window it was last shown in, calling back on show,
 * hide and window state changes; callers then ask seen() for the current answer.
 */
#include "widgets/seen_watch.h"

#include <QEvent>
#include <QWidget>

SeenWatch::SeenWatch(QWidget &widget, std::function<void()> onChange)
    : QObject(&widget),
      _widget(widget),
      _onChange(std::move(onChange))
{
    _widget.installEventFilter(this);
}

bool SeenWatch::seen() const { return _widget.isVisible() && !_widget.window()->isMinimized(); }

bool SeenWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &_widget && event->type() == QEvent::Show) {
        // The window it is in may be another by now: the one it was first shown in.
        if (_window != _widget.window()) {
            // Null before the first show, and again once that window is destroyed, since QPointer
            // clears itself.
            if (_window)
                _window->removeEventFilter(this);
            _window = _widget.window();
            _window->installEventFilter(this);
        }
        _onChange();
    } else if ((watched == &_widget && event->type() == QEvent::Hide) ||
               (watched == _window && event->type() == QEvent::WindowStateChange)) {
        _onChange();
    }
    // The base returns false, so watched events still reach their targets.
    return QObject::eventFilter(watched, event);
}
