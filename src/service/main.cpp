// lumiva-vpn-service: owns sing-box for the machine, so that the client runs with its
// user's own rights. Started by systemd (socket activation) or the Windows service
// control manager; tests start it with --listen and --config-dir of their own.
#include "platform/executable_paths.h"
#include "platform/open_file_limit.h"
#include "platform/private_directory.h"
#include "service/caller_listener.h"
#include "service/engine_guard.h"
#include "service/engine_service.h"
#include "service/guard_lifting.h"
#include "service/kept_state.h"
#include "service/service_log.h"
#include "service/system_service.h"
#include "support/clock.h"
#include "support/task_scope.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocalSocket>

namespace {

// Where sing-box's configuration goes: systemd's runtime directory for the service
// (/run/lumiva-vpn-engine, the service's alone); on Windows a folder beside the service in
// its installation folder, which only SYSTEM and administrators may write (a folder of its
// own under ProgramData could be made first by any user).
QString defaultConfigDirectory()
{
#ifdef Q_OS_WIN
    return executable_paths::clientDirectory() + QStringLiteral("/engine-config");
#else
    const QString runtime = qEnvironmentVariable("RUNTIME_DIRECTORY");
    return runtime.isEmpty() ? QStringLiteral("/run/lumiva-vpn-engine") : runtime;
#endif
}

QCoro::Task<> stopAndQuit(EngineService &service, SystemService &system)
{
    co_await service.stopEngine();
    system.reportStopped(0);
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    // Room for every caller the listener admits and for sing-box, which inherits the limit
    // and carries every connection of the machine.
    raiseOpenFileLimit();
    // Before the application object: on Windows this is where the service control
    // manager is met.
    const std::unique_ptr<SystemService> system = SystemService::create();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumiva-vpn-service"));

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Runs sing-box for Lumiva VPN clients."));
    options.addHelpOption();
    const QCommandLineOption listenOption(QStringLiteral("listen"),
                                          QStringLiteral("Listen at ADDRESS (a socket path or a pipe name)."),
                                          QStringLiteral("ADDRESS"));
    const QCommandLineOption configOption(QStringLiteral("config-dir"),
                                          QStringLiteral("Write sing-box's configuration in DIR."),
                                          QStringLiteral("DIR"), defaultConfigDirectory());
    const QCommandLineOption engineOption(QStringLiteral("engine-dir"),
                                          QStringLiteral("Run the sing-box that lies in DIR."),
                                          QStringLiteral("DIR"), executable_paths::clientDirectory());
    const QCommandLineOption groupOption(
        QStringLiteral("group"),
        QStringLiteral("Let members of GROUP steer the engine without a seat of their own (Linux)."),
        QStringLiteral("GROUP"), QStringLiteral("lumiva-vpn"));
    const QCommandLineOption stateOption(
        QStringLiteral("state-dir"),
        QStringLiteral("Keep the guard's state in DIR (on Windows by default a registry key)."),
        QStringLiteral("DIR"), guard_lifting::defaultStateDirectory());
    const QCommandLineOption guardOption(
        QStringLiteral("guard"),
        QStringLiteral(
            "Keep traffic inside the tunnel (on), or leave that to the machine's own firewall (off)."),
        QStringLiteral("on|off"), QStringLiteral("on"));
    const QCommandLineOption unblockOption(QStringLiteral("unblock"),
                                           QStringLiteral("Lift the guard, lockdown included, and exit."));
    const QCommandLineOption restoreOption(
        QStringLiteral("restore-guard"),
        QStringLiteral("Put the kept lockdown back into force and exit (at boot, before the network)."));
    options.addOptions({listenOption, configOption, engineOption, groupOption, stateOption, guardOption,
                        unblockOption, restoreOption});
    options.process(app);
    if (options.isSet(unblockOption)) {
        for (const QString &line : guard_lifting::liftEverything(options.value(stateOption)))
            qInfo().noquote() << line;
        return 0;
    }
    const QString stateLocation = options.value(stateOption);
    if (const std::optional<QString> error = kept_state::prepare(stateLocation)) {
        qCritical().noquote() << *error;
        system->reportStopped(1);
        return 1;
    }
    const bool guarded = options.value(guardOption) != QLatin1String("off");
    auto guard = std::make_unique<EngineGuard>(guarded ? FirewallGuard::create() : nullptr,
                                               guard_lifting::intentPathIn(stateLocation));
    if (options.isSet(restoreOption)) {
        guard->restore();
        return 0;
    }
    if (system->underServiceManager()) {
        const QString logPath = executable_paths::nativeJoin(executable_paths::clientDirectory(),
                                                             QStringLiteral("lumiva-vpn-service.log"));
        if (const std::optional<QString> error = service_log::writeTo(logPath))
            qWarning().noquote() << "no log file at" << logPath << ":" << *error;
    }

    const PrivateDirectory configDirectory = PrivateDirectory::at(options.value(configOption));
    if (!configDirectory.ok()) {
        qCritical().noquote() << configDirectory.error;
        system->reportStopped(1);
        return 1;
    }
    SystemClock clock;
    EngineService service(clock, options.value(engineOption), configDirectory.path, std::move(guard));
    const std::unique_ptr<CallerListener> listener = CallerListener::create(options.value(groupOption));
    QObject::connect(listener.get(), &CallerListener::callerConnected, &service, &EngineService::addCaller);
    QObject::connect(listener.get(), &CallerListener::callerRefused, &service,
                     [](const QString &reason) { qWarning().noquote() << "a caller refused:" << reason; });
    if (const std::optional<QString> error = listener->listen(options.value(listenOption))) {
        qCritical().noquote() << *error;
        system->reportStopped(1);
        return 1;
    }
    QObject::connect(system.get(), &SystemService::stopRequested, &service,
                     [&] { TaskScope::launch(stopAndQuit(service, *system)); });
    QObject::connect(system.get(), &SystemService::sessionEnded, &service, &EngineService::endSession);
    QObject::connect(system.get(), &SystemService::accountEnded, &service, &EngineService::endAccount);
    system->reportRunning();
    qInfo().noquote() << "listening; sing-box from" << options.value(engineOption) << "configuration in"
                      << configDirectory.path;
    return app.exec();
}
