#pragma once

#include "engine/engine_failure.h"
#include "engine/engine_servers.h"
#include "engine/guard_status.h"
#include "engine/host_resolver.h"
#include "service/firewall_guard.h"
#include "service/guard_intent.h"
#include "support/task_scope.h"

#include <QObject>
#include <QStringList>
#include <memory>

// The guard as the engine service keeps it: from the user's connect until the user's
// disconnect nothing leaves the machine but through the tunnel, whatever happens to the
// engine, the client or the service itself; with lockdown, not even while disconnected. Its
// rules are swapped in one step at every change, never lifted in between; the user's
// intent is kept in a file of the service's, so a restarted service takes the rules over.
class EngineGuard : public QObject {
    Q_OBJECT
public:
    // `firewall` none: turned off for this machine (its own firewall keeps the traffic in).
    EngineGuard(std::unique_ptr<FirewallGuard> firewall, QString intentPath, QObject *parent = nullptr);
    ~EngineGuard() override;

    // At the service's start: what the kept intent asks for goes back into force.
    void restore();
    GuardStatus status() const;

    // The user connects: protection holds from now on. `reachable` ("host:port") is what the
    // client must reach while no tunnel is up, its subscription and diagnostic addresses.
    QCoro::Task<EngineOutcome> protect(QStringList reachable);
    // The engine's servers, once known and before it starts: let through, and only they.
    QCoro::Task<EngineOutcome> admit(QList<EngineServer> servers);
    void tunnelUp(const QString &device);
    void tunnelDown();
    // The user's disconnect (or the owner gone from the machine): protection ends, unless
    // lockdown keeps the block.
    void release();
    // The user's word from a blocked screen or the console: everything lifts now.
    void unblock();
    std::optional<QString> configure(bool allowLan, bool lockdown);
    // Looks names up, and answers from what it found before when the system cannot (the
    // guard drops DNS outside the tunnel).
    HostResolver resolver();

signals:
    void statusChanged(const GuardStatus &status);

private:
    QCoro::Task<QList<QHostAddress>> _resolve(QString host);
    // Puts the intent and the tunnel in force; why not, or none.
    std::optional<QString> _enforce();
    void _keep();

    std::unique_ptr<FirewallGuard> _firewall;
    const QString _intentPath;
    GuardIntent _intent;
    std::optional<QString> _tunnel;
    bool _holding = false;
    GuardStatus _announced; // what statusChanged last said
    HostResolver _system;
    TaskScope _scope;
};
