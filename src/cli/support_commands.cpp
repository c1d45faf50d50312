#include "cli/support_commands.h"

#include "cli/check_key_command.h"
#include "cli/print_config_command.h"
#include "support/service_settings.h"

#include <QCoreApplication>
#include <cstdio>

std::optional<int> runSupportCommand(int argc, char **argv)
{
    if (argc < 2)
        return std::nullopt;
    const QString command = QString::fromLocal8Bit(argv[1]);
    if (command == QLatin1String("--version")) {
        const QByteArray line =
            (QStringLiteral("Lumiva VPN ") + AppVersion::version() + QStringLiteral(" (build ") +
             AppVersion::buildNumber() + QStringLiteral(")\n"))
                .toUtf8();
        std::fputs(line.constData(), stdout);
        return 0;
    }
    if (command == QLatin1String("--print-config"))
        return printConfigCommand(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
    if (command == QLatin1String("--check-key"))
        return runCheckKeyCommand(argc, argv);
    return std::nullopt;
}
