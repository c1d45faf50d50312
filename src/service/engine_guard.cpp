#include "service/engine_guard.h"

#include <QDebug>

namespace {

// "host:port" as the client names its subscription and diagnostic servers; none for
// anything else.
std::optional<std::pair<QString, quint16>> hostAndPort(const QString &text)
{
    const qsizetype colon = text.lastIndexOf(u':');
    bool number = false;
    const uint port = text.mid(colon + 1).toUInt(&number);
    QString host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    if (colon <= 0 || !number || port == 0 || port > 65535 || host.isEmpty() || host.size() > 253)
        return std::nullopt;
    for (const QChar c : host) {
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u':'))
            return std::nullopt;
    }
    return std::pair{host, quint16(port)};
}

} // namespace

EngineGuard::EngineGuard(std::unique_ptr<FirewallGuard> firewall, QString intentPath, QObject *parent)
    : QObject(parent),
      _firewall(std::move(firewall)),
      _intentPath(std::move(intentPath)),
      _intent(GuardIntent::read(_intentPath)),
      _system(systemResolver(this))
{
}

EngineGuard::~EngineGuard() = default;

GuardStatus EngineGuard::status() const
{
    const bool available = _firewall && !_firewall->unavailable();
    return {available, available && _holding, _intent.allowLan, _intent.lockdown};
}

void EngineGuard::restore()
{
    if (_intent.protecting || _intent.lockdown)
        qInfo().noquote() << "the guard holds again as it was kept:"
                          << (_intent.protecting ? "the user wants protection" : "lockdown");
    if (const std::optional<QString> error = _enforce())
        qWarning().noquote() << "the guard cannot be put back:" << *error;
}

QCoro::Task<EngineOutcome> EngineGuard::protect(QStringList reachable)
{
    const TaskScope::Liveness alive = _scope.alive();
    QList<guard_rules::Destination> destinations;
    for (const QString &entry : reachable.mid(0, 8)) {
        const std::optional<std::pair<QString, quint16>> named = hostAndPort(entry);
        if (!named)
            continue;
        const QList<QHostAddress> addresses = co_await _resolve(named->first);
        if (!alive)
            co_return std::nullopt;
        for (const QHostAddress &address : addresses)
            destinations.append({address, named->second, guard_rules::Protocol::tcp});
    }
    _intent.protecting = true;
    _intent.reachable = destinations;
    // The engine before this one, if any, is on its way out: only the next one's device goes.
    _tunnel.reset();
    _keep();
    if (const std::optional<QString> error = _enforce())
        co_return EngineFailure{EngineFailure::Kind::noGuard, *error, std::nullopt};
    co_return std::nullopt;
}

QCoro::Task<EngineOutcome> EngineGuard::admit(QList<EngineServer> servers)
{
    QList<guard_rules::Destination> engine;
    for (const EngineServer &server : servers)
        engine.append({server.address, server.port,
                       server.udp ? guard_rules::Protocol::udp : guard_rules::Protocol::tcp});
    _intent.engine = engine;
    _keep();
    if (const std::optional<QString> error = _enforce())
        co_return EngineFailure{EngineFailure::Kind::noGuard, *error, std::nullopt};
    co_return std::nullopt;
}

void EngineGuard::tunnelUp(const QString &device)
{
    _tunnel = device;
    if (const std::optional<QString> error = _enforce())
        qWarning().noquote() << "the guard cannot let the tunnel through:" << *error;
}

void EngineGuard::tunnelDown()
{
    _tunnel.reset();
    if (const std::optional<QString> error = _enforce())
        qWarning().noquote() << "the guard cannot close the tunnel's way:" << *error;
}

void EngineGuard::release()
{
    _intent.protecting = false;
    _tunnel.reset();
    _keep();
    if (const std::optional<QString> error = _enforce())
        qWarning().noquote() << "the guard cannot be lifted:" << *error;
}

void EngineGuard::unblock()
{
    _intent.lockdown = false;
    release();
}

std::optional<QString> EngineGuard::configure(bool allowLan, bool lockdown)
{
    _intent.allowLan = allowLan;
    _intent.lockdown = lockdown;
    _keep();
    return _enforce();
}

HostResolver EngineGuard::resolver()
{
    return [this](QString host) { return _resolve(std::move(host)); };
}

QCoro::Task<QList<QHostAddress>> EngineGuard::_resolve(QString host)
{
    const TaskScope::Liveness alive = _scope.alive();
    const QList<QHostAddress> found = co_await _system(host);
    if (!alive)
        co_return found;
    if (found.isEmpty())
        co_return _intent.names.value(host);
    if (_intent.names.value(host) != found) {
        _intent.names.insert(host, found);
        _keep();
    }
    co_return found;
}

std::optional<QString> EngineGuard::_enforce()
{
    if (_firewall && !_firewall->unavailable()) {
        const guard_rules::GuardState state{_intent.protecting, _intent.lockdown, _intent.allowLan, _tunnel,
                                            _intent.engine,     _intent.reachable};
        const guard_rules::RuleSet rules = guard_rules::rulesFor(state);
        if (std::optional<QString> error = _firewall->apply(rules))
            return error;
        _holding = rules.blocking;
    }
    if (status() != _announced) {
        _announced = status();
        emit statusChanged(_announced);
    }
    return std::nullopt;
}

void EngineGuard::_keep()
{
    if (const std::optional<QString> error = _intent.write(_intentPath))
        qWarning().noquote() << "the guard's intent is not kept:" << *error;
}
