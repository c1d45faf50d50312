#include "app/duvoze_dad_app.h"
#include "cli/support_commands.h"
#include "platform/data_protection.h"
#include "platform/heap_tuning.h"
#include "platform/instance_socket.h"
#include "platform/scheme_registration.h"
#include "platform/single_instance.h"
#include "services/access_key_store.h"
#include "support/clock.h"
#include "support/service_settings.h"

#include <QApplication>
#include <QSettings>

int main(int argc, char **argv)
{
    returnLargeBlocksPromptly();
    if (const auto exitCode = runSupportCommand(argc, argv))
        return *exitCode;

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lumiva"));
    QApplication::setApplicationName(QStringLiteral("lumiva-vpn"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumiva VPN"));
    QApplication::setApplicationVersion(AppVersion::version());

    // One client per user account: a later start hands its link over and ends.
    SingleInstance links(instance_socket::nameForCurrentUser(), QApplication::arguments());
    if (links.handOver())
        return 0;
    if (!links.listen())
        qWarning("lumiva-vpn: cannot listen for sign-in links from later starts");
    registerUrlScheme();

    SystemClock clock;
    QSettings preferences;
    AccessKeyStore keyStore(preferences, DataProtection::forCurrentUser());
    const std::optional<QString> savedToken = keyStore.readAccessKey();

    DuvozeDadApp root(savedToken, clock, keyStore, ServiceSettings::fromEnvironment(), &links);
    root.show();
    return app.exec();
}
