#include "cli/unblock_command.h"

#include "engine/service_engine_runner.h"
#include "engine/service_message.h"
#include "platform/console.h"
#include "service/guard_lifting.h"
#include "support/clock.h"

#include <QCoreApplication>

using namespace std::chrono_literals;

namespace {

void print(const QString &line) { console::write(stdout, (line + u'\n').toUtf8()); }

QString askTheService()
{
    SystemClock clock;
    const QString address = qEnvironmentVariable("LUMIVA_SERVICE_ADDRESS", service_message::defaultAddress());
    ServiceEngineRunner service(clock, address);
    if (const std::optional<QString> error = QCoro::waitFor(service.meet(3s)))
        return QStringLiteral("lumiva-vpn-service does not answer (%1)").arg(*error);
    const EngineOutcome refused = QCoro::waitFor(service.unblock());
    return refused ? QStringLiteral("lumiva-vpn-service refused to lift the guard: ") + refused->detail
                   : QStringLiteral("lumiva-vpn-service lifted the guard");
}

} // namespace

int runUnblockCommand(const QStringList &arguments)
{
    int argc = 1;
    char name[] = "lumiva-vpn-cli";
    char *argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    print(askTheService());
    const QString stateDirectory = arguments.value(2, guard_lifting::defaultStateDirectory());
    bool complete = true;
    for (const QString &line : guard_lifting::liftEverything(stateDirectory)) {
        print(line);
        complete = complete && !line.contains(QLatin1String("could not"));
    }
    return complete ? 0 : 1;
}
