#include "services/system_events.h"

#include "platform/power_broadcasts.h"

void SystemEvents::_watchSleep()
{
    const auto *broadcasts = new PowerBroadcasts(this);
    connect(broadcasts, &PowerBroadcasts::sleeping, this, &SystemEvents::_noteSleep);
    connect(broadcasts, &PowerBroadcasts::woke, this, &SystemEvents::_noteWake);
}
