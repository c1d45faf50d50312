#include "cli/print_config_command.h"

#include "platform/console.h"
#include "services/singbox_config.h"

#include <cstdio>

int printConfigCommand(const QString &link)
{
    const std::optional<QString> document = SingBoxConfig::fromUri(link);
    if (!document) {
        // The link itself carries the user's secret, so it is not echoed back.
        std::fputs("lumiva-vpn: this link gives no sing-box configuration "
                   "(unknown scheme, malformed URI or port, or bad Base64/UTF-8)\n",
                   stderr);
        return 1;
    }
    console::write(stdout, (*document + QLatin1Char('\n')).toUtf8());
    return 0;
}
