// lumiva-vpn-cli: the client's support commands as a console program, so that cmd and
// PowerShell show what they print and the exit code, without an elevation prompt.
#include "cli/support_commands.h"
#include "cli/unblock_command.h"
#include "platform/command_line.h"
#include "platform/plugin_paths.h"

#include <cstdio>

int main(int argc, char **argv)
{
    // --check-key makes an application object, which loads the TLS plugin.
    plugin_paths::confineToClient();
    const QStringList arguments = command_line::arguments(argc, argv);
    // The console's alone: the window never lifts the guard behind the service's back.
    if (arguments.value(1) == QLatin1String("--unblock"))
        return runUnblockCommand(arguments);
    if (const std::optional<int> exitCode = runSupportCommand(arguments, argv[0]))
        return *exitCode;
    std::fputs("usage: lumiva-vpn-cli --version\n"
               "       lumiva-vpn-cli --check-key KEY\n"
               "       lumiva-vpn-cli --print-config LINK\n"
               "       lumiva-vpn-cli --remove-autostart\n"
               "       lumiva-vpn-cli --quit-clients [FOLDER]\n"
               "       lumiva-vpn-cli --unblock [STATE_DIR]\n",
               stderr);
    return 1;
}
