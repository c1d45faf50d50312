#include "app/duvoze_dad_app.h"
#include "cli/support_commands.h"
#include "platform/autostart.h"
#include "platform/command_line.h"
#include "platform/data_protection.h"
#include "platform/heap_tuning.h"
#include "platform/instance_socket.h"
#include "platform/open_file_limit.h"
#include "platform/plugin_paths.h"
#include "platform/qt_arguments.h"
#include "platform/scheme_registration.h"
#include "platform/single_instance.h"
#include "services/access_key_store.h"
#include "support/clock.h"
#include "support/service_settings.h"

#include <QApplication>
#include <QSettings>

int main(int argc, char **argv)
{
    // Before any application object, the support commands' included.
    plugin_paths::confineToClient();
    returnLargeBlocksPromptly();
    raiseOpenFileLimit();
    const QStringList arguments = command_line::arguments(argc, argv);
    if (const auto exitCode = runSupportCommand(arguments, argv[0]))
        return *exitCode;

    // A sign-in link is read here and nowhere else: it never reaches Qt's option parsing,
    // and it is wiped from the process's memory, so the key it carries does not stay in
    // the process list for as long as the client runs.
    command_line::scrubSignInLinks(argc, argv);
    QtArguments qtArguments(arguments);
    QApplication app(qtArguments.argc(), qtArguments.argv());
    QApplication::setOrganizationName(QStringLiteral("Lumiva"));
    QApplication::setApplicationName(QStringLiteral("lumiva-vpn"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumiva VPN"));
    QApplication::setApplicationVersion(AppVersion::version());

    SystemClock clock;
    // One client per user session: a later start hands its link over and ends.
    SingleInstance links(instance_socket::nameForCurrentUser(), arguments, clock);
    if (!links.claim(instance_socket::lockNameForCurrentUser()))
        return 0;
    if (!links.listen())
        qWarning("lumiva-vpn: cannot listen for sign-in links from later starts");
    registerUrlScheme();

    QSettings preferences;
    DuvozeDadApp root(clock, std::make_unique<AccessKeyStore>(preferences, DataProtection::forCurrentUser()),
                      ServiceSettings::fromEnvironment(), &links);
    // Started at login, the client waits in the tray.
    root.start(arguments.contains(autostart::hiddenArgument));
    return app.exec();
}
