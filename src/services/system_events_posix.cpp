#include "services/system_events.h"

#include "platform/logind_sleep.h"

void SystemEvents::_watchSleep()
{
    const auto *logind = new LogindSleep(QDBusConnection::systemBus(), this);
    connect(logind, &LogindSleep::sleeping, this, &SystemEvents::_noteSleep);
    connect(logind, &LogindSleep::woke, this, &SystemEvents::_noteWake);
}
