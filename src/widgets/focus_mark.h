#pragma once

class QPainter;
class QPainterPath;
class QWidget;

// The keyboard focus mark: a lilac line along a control's outline with a soft glow
// inside it, in the glass look of the client. It shows only while the window is
// used from the keyboard: a key press turns it on, a pointer press turns it off,
// so a click never leaves a ring behind.
namespace focus_mark {

// Starts following the application's input; every control that can show the mark
// calls it when it is made (once is enough, more do nothing).
void watchInput();

// True when `widget` has the focus and the last input was a key.
bool isShown(const QWidget &widget);

// Draws the mark along `outline`, in the widget's own coordinates.
void paint(QPainter &painter, const QPainterPath &outline);
// Draws the mark round the whole of `widget`, its corners rounded by `radius`.
void paintAround(QPainter &painter, const QWidget &widget, double radius);

} // namespace focus_mark
