#include "platform/autostart.h"

// The Task Scheduler task is written by the Windows build's own code (to come); until
// then the switch says why it cannot be turned on.
bool autostart::isEnabled() { return false; }

std::optional<QString> autostart::setEnabled(bool enabled)
{
    if (!enabled)
        return std::nullopt;
    return QStringLiteral("start at login is not available in this build");
}
