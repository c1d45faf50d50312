#pragma once

#include <QString>

// The Task Scheduler task that starts the client at logon on Windows, as the XML that
// ITaskFolder::RegisterTask takes. Plain text built from plain values, so that what
// the task says is checked everywhere; only registering it needs Windows.
namespace autostart_task {

// "\Lumiva VPN": one folder for every account's task.
QString folderPath();

// The task of one account: named after its SID, so accounts never share one.
QString nameFor(const QString &userSid);

// At logon of `userSid`, start `executable` with "--hidden", elevated (the client's
// manifest asks for administrator rights, and Windows skips elevated programs named
// in the Run key at logon), with no 72-hour limit, on battery too, at normal priority.
QString definition(const QString &userSid, const QString &executable);

} // namespace autostart_task
