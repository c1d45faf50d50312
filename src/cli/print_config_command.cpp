#include "cli/print_config_command.h"

#include "platform/console.h"
#include "engine/link_document.h"

#include <cstdio>

int printConfigCommand(const QString &link)
{
    // The same reading of the link as connect's, and the same check.
    const std::variant<LinkDocument, LinkFault> reading = LinkDocument::readOrFault(link);
    const LinkDocument *read = std::get_if<LinkDocument>(&reading);
    const std::optional<QString> document = read ? read->unresolvedDocument() : std::nullopt;
    if (!document) {
        // The rule that failed, never the link: it carries the user's secret.
        const LinkFault fault = read ? LinkFault::unreadable : std::get<LinkFault>(reading);
        std::fprintf(stderr, "lumiva-vpn: this link gives no sing-box configuration (%s)\n", reasonOf(fault));
        return 1;
    }
    if (read->kind == LinkDocument::Kind::wireGuardConfiguration)
        std::fputs("lumiva-vpn: endpoint names are printed as the link gives them; connect resolves "
                   "them to addresses first\n",
                   stderr);
    console::write(stdout, (*document + QLatin1Char('\n')).toUtf8());
    return 0;
}
