#pragma once

#include <QString>
#include <optional>

// Starting the client at login, hidden in the tray. Linux: a desktop entry in the
// user's autostart folder. Windows: the client asks for elevation and Windows skips
// elevated programs named in the Run key at logon, so a Task Scheduler task for this
// user (folder "\Lumiva VPN", named after the user's SID) starts it with highest
// privileges at logon instead.
namespace autostart {

// The argument an autostart entry starts the client with.
inline const QString hiddenArgument = QStringLiteral("--hidden");

bool isEnabled();
// Writes or removes the entry for the running executable; gives why it failed, or none.
std::optional<QString> setEnabled(bool enabled);
// Removes every entry the caller may remove, for the uninstaller: on Windows every
// account's task and the folder (which takes administrator rights), on Linux this
// user's desktop entry. Gives why it failed, or none.
std::optional<QString> removeAll();

} // namespace autostart
