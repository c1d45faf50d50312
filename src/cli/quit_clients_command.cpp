/*
 * Ends what runs from one installation folder and turns the optional error text of endAll into
 * exit code 1 with a stderr line.
 */
#include "cli/quit_clients_command.h"

#include "platform/console.h"
#include "platform/installation_processes.h"

#include <cstdio>

int runQuitClientsCommand(QString folder)
{
    if (folder.isEmpty())
        folder = installation_processes::executableFolder();
    if (const std::optional<QString> error = installation_processes::endAll(folder)) {
        console::write(stderr, (QStringLiteral("lumiva-vpn: ") + *error + u'\n').toUtf8());
        return 1;
    }
    return 0;
}
