#pragma once

#include <QString>

// --quit-clients [FOLDER]: the installer's and the uninstaller's step before they touch
// an installation: ends its running clients and engines (installation_processes::endAll).
// FOLDER is the installation, by default the console program's own folder; the installer
// names it because it runs its own, newer console program from elsewhere. Exit 0 when
// nothing of the installation runs any more, else 1 with one line on stderr.
int runQuitClientsCommand(QString folder);
