#include "screens/accessibility_factories.h"

#include "screens/server_list_accessible.h"
#include "widgets/accessibility.h"

void installAccessibilityFactories()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&accessibility::interfaceFor);
    QAccessible::installFactory(&ServerListAccessible::create);
}
