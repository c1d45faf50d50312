#include "platform/console.h"

#include <cstdio>

#include <windows.h>

namespace {

// A GUI program's standard handle is empty unless its parent redirected it.
bool leadsNowhere(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

} // namespace

void console::useParentConsole()
{
    const bool outNowhere = leadsNowhere(STD_OUTPUT_HANDLE);
    const bool errNowhere = leadsNowhere(STD_ERROR_HANDLE);
    if (!outNowhere && !errNowhere)
        return;
    // Fails when this process has a console already (a console program) or the parent
    // has none (started from Explorer or by the Task Scheduler): nothing to join then.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    // The C runtime set its streams up at start, before there was a console: they are
    // opened again on it, as Qt does for QT_WIN_DEBUG_CONSOLE.
    FILE *reopened = nullptr;
    if (outNowhere)
        freopen_s(&reopened, "CONOUT$", "w", stdout);
    if (errNowhere)
        freopen_s(&reopened, "CONOUT$", "w", stderr);
}
