#include "app/duvoze_dad_app.h"
#include "cli/support_commands.h"
#include "platform/autostart.h"
#include "platform/command_line.h"
#include "platform/data_protection.h"
#include "platform/heap_tuning.h"
#include "platform/instance_socket.h"
#include "platform/open_file_limit.h"
#include "platform/scheme_registration.h"
#include "platform/single_instance.h"
#include "services/access_key_store.h"
#include "support/clock.h"
#include "support/service_settings.h"

#include <QApplication>
#include <QSettings>
#include <vector>

int main(int argc, char **argv)
{
    returnLargeBlocksPromptly();
    raiseOpenFileLimit();
    if (const auto exitCode = runSupportCommand(argc, argv))
        return *exitCode;

    // A sign-in link is read here and nowhere else: Qt never parses it as an option,
    // and it is wiped from the process's memory, so the key it carries does not stay
    // in the process list for as long as the client runs.
    const QStringList arguments = command_line::arguments(argc, argv);
    const std::optional<QString> startLink = SingleInstance::startLinkFrom(arguments);
    std::vector<char *> qtArguments;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && SingleInstance::isSignInLink(arguments.value(i)))
            command_line::scrub(argv[i]);
        else
            qtArguments.push_back(argv[i]);
    }
    qtArguments.push_back(nullptr);
    int qtArgc = int(qtArguments.size()) - 1;

    QApplication app(qtArgc, qtArguments.data());
    QApplication::setOrganizationName(QStringLiteral("Lumiva"));
    QApplication::setApplicationName(QStringLiteral("lumiva-vpn"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumiva VPN"));
    QApplication::setApplicationVersion(AppVersion::version());

    SystemClock clock;
    // One client per user account: a later start hands its link over and ends.
    QStringList linkArguments{arguments.value(0)};
    if (startLink)
        linkArguments << *startLink;
    SingleInstance links(instance_socket::nameForCurrentUser(), linkArguments, clock);
    if (links.handOver())
        return 0;
    if (!links.listen())
        qWarning("lumiva-vpn: cannot listen for sign-in links from later starts");
    registerUrlScheme();

    QSettings preferences;
    AccessKeyStore keyStore(preferences, DataProtection::forCurrentUser());
    const std::optional<QString> savedToken = keyStore.readAccessKey();

    DuvozeDadApp root(savedToken, clock, keyStore, ServiceSettings::fromEnvironment(), &links);
    // Started at login, the client waits in the tray.
    root.start(arguments.contains(autostart::hiddenArgument));
    return app.exec();
}
