#pragma once

#include <QAccessibleWidget>

// The client's own widgets as assistive technology sees them: a TapArea with its
// role, checked and busy state and a press action that runs it like a tap; a
// plain widget with the role it was given (accessibility::setRole). Names and
// descriptions are the widgets' accessible name and description.
class WidgetAccessible : public QAccessibleWidget {
public:
    explicit WidgetAccessible(QWidget *widget);

    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
};
