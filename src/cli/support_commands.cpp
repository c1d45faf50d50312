/*
 * Picks one support command by the first argument after the program name, runs it and passes its
 * exit code up. An unknown or missing command gives none before the console is touched, so the
 * caller can go on as it likes. Output goes through console::write as UTF-8.
 */
#include "cli/support_commands.h"

#include "cli/check_key_command.h"
#include "cli/print_config_command.h"
#include "cli/quit_clients_command.h"
#include "platform/autostart.h"
#include "platform/console.h"
#include "support/service_settings.h"

#include <cstdio>

namespace {

void print(FILE *stream, const QString &text) { console::write(stream, text.toUtf8()); }

// The uninstaller's last word: start at login stops with the client it started.
int removeAutostart()
{
    if (const std::optional<QString> error = autostart::removeAll()) {
        print(stderr, QStringLiteral("lumiva-vpn: ") + *error + u'\n');
        return 1;
    }
    return 0;
}

} // namespace

std::optional<int> runSupportCommand(const QStringList &arguments, char *program)
{
    // value() gives an empty string past the end of the list, so a bare start matches no command.
    const QString command = arguments.value(1);
    const bool known = command == QLatin1String("--version") || command == QLatin1String("--print-config") ||
                       command == QLatin1String("--check-key") ||
                       command == QLatin1String("--remove-autostart") ||
                       command == QLatin1String("--quit-clients");
    if (!known)
        return std::nullopt;
    console::useParentConsole();
    if (command == QLatin1String("--version")) {
        print(stdout, QStringLiteral("Lumiva VPN ") + AppVersion::version() + QStringLiteral(" (build ") +
                          AppVersion::buildNumber() + QStringLiteral(")\n"));
        return 0;
    }
    if (command == QLatin1String("--print-config"))
        return printConfigCommand(arguments.value(2));
    if (command == QLatin1String("--remove-autostart"))
        return removeAutostart();
    // A missing FOLDER arrives as an empty string, which the command replaces with its own folder.
    if (command == QLatin1String("--quit-clients"))
        return runQuitClientsCommand(arguments.value(2));
    // Only --check-key is left here; the size check also keeps arguments[2] within the list.
    if (arguments.size() < 3) {
        print(stderr, QStringLiteral("usage: lumiva-vpn --check-key KEY\n"));
        return 1;
    }
    return runCheckKeyCommand(arguments[2], program);
}
