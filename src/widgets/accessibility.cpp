#include "widgets/accessibility.h"

#include "widgets/widget_accessible.h"

#include <QWidget>

namespace {
constexpr char roleProperty[] = "lumivaAccessibleRole";
} // namespace

namespace accessibility {

void setRole(QWidget &widget, QAccessible::Role role) { widget.setProperty(roleProperty, int(role)); }

std::optional<QAccessible::Role> roleOf(const QWidget &widget)
{
    const QVariant role = widget.property(roleProperty);
    if (!role.isValid())
        return std::nullopt;
    return QAccessible::Role(role.toInt());
}

void setName(QWidget &widget, const QString &name)
{
    if (widget.accessibleName() != name)
        widget.setAccessibleName(name);
}

void setDescription(QWidget &widget, const QString &description)
{
    if (widget.accessibleDescription() != description)
        widget.setAccessibleDescription(description);
}

void announceAlert(QWidget &widget)
{
    // Windows readers speak alert events; AT-SPI readers speak an alert that starts showing.
    QAccessibleEvent alert(&widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    QAccessibleEvent shown(&widget, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

QAccessibleInterface *interfaceFor(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    // The most derived class asks first: one interface per widget, whatever Qt class it extends.
    if (roleOf(*widget))
        return new WidgetAccessible(widget);
    return nullptr;
}

} // namespace accessibility
