/*
 * Translates between a widget and Qt's accessibility interface. Each query looks at the widget
 * afresh, so nothing is cached here, and a widget that is not a TapArea falls through to the
 * QAccessibleWidget answers for state and actions.
 */
#include "widgets/widget_accessible.h"

#include "widgets/accessibility.h"
#include "widgets/tap_area.h"

WidgetAccessible::WidgetAccessible(QWidget *widget) : QAccessibleWidget(widget) {}

QAccessible::Role WidgetAccessible::role() const
{
    // A widget with no role assigned is reported as the generic Client.
    return accessibility::roleOf(*widget()).value_or(QAccessible::Client);
}

QAccessible::State WidgetAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    if (const auto *control = qobject_cast<const TapArea *>(widget())) {
        // An empty answer means the control has no checked state at all, which differs from being
        // unchecked: checkable is then left as the base class set it.
        if (const auto checked = control->isChecked()) {
            state.checkable = true;
            state.checked = *checked;
        }
        if (!control->isTappable()) {
            state.disabled = true;
            state.busy = true; // only the sign-in button stops taking taps, while it checks the key
        }
    }
    return state;
}

QStringList WidgetAccessible::actionNames() const
{
    QStringList names;
    const auto *control = qobject_cast<const TapArea *>(widget());
    if (control && control->isTappable())
        names << pressAction();
    return names + QAccessibleWidget::actionNames();
}

void WidgetAccessible::doAction(const QString &actionName)
{
    auto *control = qobject_cast<TapArea *>(widget());
    if (control && actionName == pressAction()) {
        control->activate();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}
