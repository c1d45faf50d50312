// lumiva-vpn-cli: the client's support commands as a console program, so that cmd and
// PowerShell show what they print and the exit code, without an elevation prompt.
#include "cli/support_commands.h"
#include "platform/command_line.h"
#include "platform/plugin_paths.h"

#include <cstdio>

int main(int argc, char **argv)
{
    // --check-key makes an application object, which loads the TLS plugin.
    plugin_paths::confineToClient();
    if (const std::optional<int> exitCode = runSupportCommand(command_line::arguments(argc, argv), argv[0]))
        return *exitCode;
    std::fputs("usage: lumiva-vpn-cli --version\n"
               "       lumiva-vpn-cli --check-key KEY\n"
               "       lumiva-vpn-cli --print-config LINK\n"
               "       lumiva-vpn-cli --remove-autostart\n"
               "       lumiva-vpn-cli --quit-clients [FOLDER]\n",
               stderr);
    return 1;
}
