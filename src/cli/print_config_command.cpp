#include "cli/print_config_command.h"

#include "platform/console.h"
#include "engine/link_document.h"

#include <cstdio>

int printConfigCommand(const QString &link)
{
    // The same reading of the link as connect's.
    const std::optional<LinkDocument> read = LinkDocument::read(link);
    const std::optional<QString> document = read ? read->unresolvedDocument() : std::nullopt;
    if (!document) {
        // The link itself carries the user's secret, so it is not echoed back.
        std::fputs("lumiva-vpn: this link gives no sing-box configuration "
                   "(unknown scheme, malformed URI or port, or bad Base64/UTF-8)\n",
                   stderr);
        return 1;
    }
    if (read->kind == LinkDocument::Kind::awgConfiguration)
        std::fputs("lumiva-vpn: endpoint names are printed as the link gives them; connect resolves "
                   "them to addresses first\n",
                   stderr);
    console::write(stdout, (*document + QLatin1Char('\n')).toUtf8());
    return 0;
}
