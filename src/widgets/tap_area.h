#pragma once

#include <QAccessible>
#include <QWidget>
#include <optional>

// A control that turns left-button presses into taps: down, then up and tap when
// released inside, or cancel when released outside. Enter and Space give the same
// down, up and tap from the keyboard. Taps can be switched off (no down, up or
// tap; the arrow cursor) while a press still ends in a cancel.
//
// It takes the keyboard focus, knows whether the pointer is over it (for the
// hover look) and whether its focus mark shows, and tells assistive technology
// its role, its state and that a press runs it (see accessibility.h).
class TapArea : public QWidget {
    Q_OBJECT
public:
    explicit TapArea(QWidget *parent = nullptr);

    void setTappable(bool tappable);
    bool isTappable() const { return _tappable; }

    // A tap as the keyboard or a screen reader gives it: down, up, tap.
    void activate();

    bool isHovered() const { return _hovered; }
    bool showsFocusMark() const;

    // A button unless it says otherwise.
    QAccessible::Role accessibleRole() const;
    void setAccessibleRole(QAccessible::Role role);
    // Checkable controls (the halves of a switch) say whether they are checked.
    std::optional<bool> isChecked() const { return _checked; }
    void setChecked(bool checked);

signals:
    void tapDown();
    void tapUp();
    void tapped();
    void tapCancelled();

protected:
    // Whether `point` lies on the part of the control that reacts.
    virtual bool hitTest(const QPoint &point) const { return rect().contains(point); }

    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void _setHovered(bool hovered);
    void _finishTap();

    bool _tappable = true;
    bool _tracking = false;
    int _heldKey = 0; // Enter or Space pressed here and not yet released
    bool _hovered = false;
    std::optional<bool> _checked;
};
