#include "screens/accessibility_factories.h"

#include "screens/server_list_accessible.h"
#include "widgets/accessibility.h"

void installAccessibilityFactories()
{
    // Qt keeps a factory once however often it is installed.
    QAccessible::installFactory(&accessibility::interfaceFor);
    QAccessible::installFactory(&ServerListAccessible::create);
}
