#pragma once

#include <QString>
#include <optional>

// Starting the client at login, hidden in the tray, with the user's own rights. Linux: a
// desktop entry in the user's autostart folder. Windows: a value in the user's Run key
// (autostart_run_value).
namespace autostart {

// The argument an autostart entry starts the client with.
inline const QString hiddenArgument = QStringLiteral("--hidden");

bool isEnabled();
// Writes or removes the entry for the running executable; gives why it failed, or none.
std::optional<QString> setEnabled(bool enabled);
// Removes the caller's entry, for the uninstaller: each account keeps its own, in its
// own registry hive or home folder. Gives why it failed, or none.
std::optional<QString> removeAll();

} // namespace autostart
