#include "service/guard_lifting.h"

#include "service/firewall_guard.h"
#include "service/guard_intent.h"
#include "service/kept_state.h"

QString guard_lifting::defaultStateDirectory()
{
#ifdef Q_OS_WIN
    // A key of the machine's rather than a folder of the installation: an upgrade leaves it,
    // so a kept lockdown holds across one, and it is the service's alone without a DACL
    // of its own to check, which Wine cannot keep on a folder. The uninstaller removes it.
    return QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumiva\\lumiva-vpn-service");
#else
    // systemd's StateDirectory= (/var/lib/lumiva-vpn), which outlives the service.
    const QString state = qEnvironmentVariable("STATE_DIRECTORY");
    return state.isEmpty() ? QStringLiteral("/var/lib/lumiva-vpn") : state;
#endif
}

QString guard_lifting::intentPathIn(const QString &stateDirectory)
{
    return kept_state::pathIn(stateDirectory, QStringLiteral("guard.json"));
}

QStringList guard_lifting::liftEverything(const QString &stateDirectory)
{
    QStringList done;
    const std::unique_ptr<FirewallGuard> firewall = FirewallGuard::create();
    if (const std::optional<QString> unavailable = firewall->unavailable()) {
        done << QStringLiteral("no rules to remove: ") + *unavailable;
    } else {
        const bool held = firewall->holds();
        if (const std::optional<QString> error = firewall->apply({}))
            done << QStringLiteral("the guard's rules could not be removed: ") + *error;
        else
            done << (held ? QStringLiteral("removed the guard's rules")
                          : QStringLiteral("no rules of the guard were in force"));
    }
    const QString path = intentPathIn(stateDirectory);
    GuardIntent intent = GuardIntent::read(path);
    if (!kept_state::exists(path)) {
        done << QStringLiteral("no kept intent at ") + path;
    } else if (intent.protecting || intent.lockdown) {
        intent.protecting = false;
        intent.lockdown = false;
        const std::optional<QString> error = intent.write(path);
        done << (error ? QStringLiteral("the kept intent could not be cleared: ") + *error
                       : QStringLiteral("the kept intent no longer asks for protection or lockdown (") +
                             path + u')');
    } else {
        done << QStringLiteral("the kept intent asked for nothing (") + path + u')';
    }
    return done;
}
