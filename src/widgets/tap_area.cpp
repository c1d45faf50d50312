/*
 * Turns mouse, keyboard and direct activation into one sequence of signals. A press sets _tracking
 * or _heldKey, the matching release clears it, and both paths end in _finishTap, which activate()
 * also uses. Handlers may delete the control, so the code checks that it still exists between
 * signals. Hover follows hitTest, not just the widget's bounds.
 */
#include "widgets/tap_area.h"

#include "widgets/accessibility.h"
#include "widgets/focus_mark.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

namespace {
bool isActivationKey(const QKeyEvent &event)
{
    return event.key() == Qt::Key_Space || event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}
} // namespace

TapArea::TapArea(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true); // the hover look follows the part that reacts
    focus_mark::watchInput();
    accessibility::setRole(*this, QAccessible::Button);
}

QAccessible::Role TapArea::accessibleRole() const
{
    return accessibility::roleOf(*this).value_or(QAccessible::Button);
}

void TapArea::setAccessibleRole(QAccessible::Role role) { accessibility::setRole(*this, role); }

void TapArea::setTappable(bool tappable)
{
    if (tappable == _tappable)
        return;
    _tappable = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAccessible::State changed;
    // The state in this event marks which flags changed, not their new values, so it is true for
    // both directions.
    changed.disabled = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void TapArea::setChecked(bool checked)
{
    // _checked starts empty, so a first call with false still counts as a change and makes the
    // control checkable.
    if (_checked == checked)
        return;
    _checked = checked;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

bool TapArea::showsFocusMark() const { return focus_mark::isShown(*this); }

void TapArea::activate()
{
    if (!_tappable)
        return;
    // Becomes null if a tapDown handler deletes the control; without it _finishTap would run on a
    // dead object.
    QPointer<TapArea> self(this);
    emit tapDown();
    if (self)
        _finishTap();
}

void TapArea::_finishTap()
{
    QPointer<TapArea> self(this);
    emit tapUp();
    if (self)
        emit tapped();
}

void TapArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !hitTest(event->position().toPoint())) {
        // Ignored, so the press goes on to the parent widget.
        event->ignore();
        return;
    }
    // Set even when taps are off, so that a release outside still ends in tapCancelled.
    _tracking = true;
    if (_tappable)
        emit tapDown();
}

void TapArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_tracking)
        return;
    _tracking = false;
    if (!hitTest(event->position().toPoint())) {
        emit tapCancelled();
        return;
    }
    if (_tappable)
        _finishTap();
}

void TapArea::mouseMoveEvent(QMouseEvent *event)
{
    _setHovered(hitTest(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void TapArea::keyPressEvent(QKeyEvent *event)
{
    if (!isActivationKey(*event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Auto-repeat and a second activation key pressed during a hold start no new tap.
    if (!event->isAutoRepeat() && _heldKey == 0 && _tappable) {
        _heldKey = event->key();
        emit tapDown();
    }
}

void TapArea::keyReleaseEvent(QKeyEvent *event)
{
    if (!isActivationKey(*event)) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    // Only the key that began the press ends it: with Space held, releasing Enter does nothing.
    if (event->isAutoRepeat() || event->key() != _heldKey)
        return;
    // Cleared before the signals, so a handler that moves the focus does not make focusOutEvent
    // report a cancel too.
    _heldKey = 0;
    if (_tappable)
        _finishTap();
}

void TapArea::focusInEvent(QFocusEvent *event)
{
    // The focus mark may appear or vanish with the focus, so both focus handlers repaint.
    update();
    QWidget::focusInEvent(event);
}

void TapArea::focusOutEvent(QFocusEvent *event)
{
    // A key held while the focus leaves is a press that ends elsewhere.
    if (_heldKey != 0) {
        _heldKey = 0;
        emit tapCancelled();
    }
    update();
    QWidget::focusOutEvent(event);
}

void TapArea::enterEvent(QEnterEvent *event)
{
    _setHovered(hitTest(event->position().toPoint()));
    QWidget::enterEvent(event);
}

void TapArea::leaveEvent(QEvent *event)
{
    _setHovered(false);
    QWidget::leaveEvent(event);
}

void TapArea::_setHovered(bool hovered)
{
    // Mouse moves arrive constantly; only a real change costs a repaint.
    if (hovered == _hovered)
        return;
    _hovered = hovered;
    update();
}
