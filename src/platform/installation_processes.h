#pragma once

#include <QString>
#include <optional>

// The programs of one installation that run: its clients (lumiva-vpn.exe) and the
// engines they started (sing-box.exe), as the installer and the uninstaller must end
// them before they replace or remove the files those programs hold open.
namespace installation_processes {

// The folder of this process's own executable, as the system reports it (no Qt
// application object is needed).
QString executableFolder();

// Ends every client and engine whose executable lies in `folder`, this process aside.
// Each client is asked to quit through its own quit path (QuitRequest), which stops its
// tunnel, and waited for; a client that does not go in time is killed. An engine still
// left (its client was killed, or crashed) is asked to stop the way the client asks it,
// so that it puts routes and DNS back, and killed after a short grace. Gives none when
// nothing of the installation runs any more, else one line for the user (Russian) that
// says what does. Windows only: elsewhere it says so and ends nothing.
std::optional<QString> endAll(const QString &folder);

} // namespace installation_processes
