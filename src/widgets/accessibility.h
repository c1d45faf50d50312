#pragma once

#include <QAccessible>
#include <optional>

class QObject;
class QString;
class QWidget;

// How the painted controls reach assistive technology (screen readers through
// UI Automation on Windows and AT-SPI on Linux). Every TapArea is exposed with
// its role, its name (the widget's accessible name), its state and a press
// action; a plain widget that stands for something (an alert, a status text)
// is given its role here.
namespace accessibility {

// The role a plain widget has for assistive technology; it may change over time
// (the sign-in caption is an alert only while it shows an error).
void setRole(QWidget &widget, QAccessible::Role role);
std::optional<QAccessible::Role> roleOf(const QWidget &widget);

// A name or description that follows the state: set only when it changes, because
// every setting is an event that a reader may speak (for the focused control, it does).
void setName(QWidget &widget, const QString &name);
void setDescription(QWidget &widget, const QString &description);

// Tells assistive technology that `widget`, an alert, has just appeared or says
// something new, so that a screen reader reads it out.
void announceAlert(QWidget &widget);

// The interface for the client's own widgets, none for anything else; installed
// with QAccessible::installFactory.
QAccessibleInterface *interfaceFor(const QString &className, QObject *object);

} // namespace accessibility
