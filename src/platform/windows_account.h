#pragma once

#include <QString>

// The Windows account and session a process runs in, as the other Windows-only files
// need them. Windows only.
namespace windows_account {

// The SID of the account running this process, as text ("S-1-5-21-…"); empty when
// the process's token cannot be read.
QString currentSid();

// The same for another process; empty when it cannot be opened or read.
QString sidOfProcess(quint32 pid);

// The Remote Desktop Services session this process runs in (each signed-in desktop
// has its own, and one account can hold several).
quint32 currentSession();

} // namespace windows_account
