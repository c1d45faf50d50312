#include "controllers/vpn_controller.h"

#include "controllers/engine_note.h"
#include "controllers/link_endpoint.h"
#include "controllers/server_catalogue.h"
#include "engine/chosen_runner.h"

#include <QDateTime>
#include <QSettings>

#include <algorithm>

using namespace std::chrono_literals;

namespace {
QCoro::Task<SubResult> unreachableSubscription(QString)
{
    co_return SubResult::failure(SubStatus::networkError, QStringLiteral("no subscription client"));
}

const QString engineKey = QStringLiteral("connection/engine");
const QString locationKey = QStringLiteral("connection/location");

qint64 systemWallClock() { return QDateTime::currentMSecsSinceEpoch(); }
} // namespace

VpnController::VpnController(ControllerServices services, QObject *parent)
    : QObject(parent),
      _clock(services.clock),
      _fetchLinks(std::move(services.fetchLinks)),
      _sendReport(std::move(services.sendReport)),
      _reachable(std::move(services.reachable)),
      _runner(services.runner ? std::move(services.runner) : ChosenRunner::forClient(*_clock)),
      _servers{ServerNode::placeholder()},
      _selectedServer(_servers.first()),
      _sysfsNetRoot(std::move(services.sysfsNetRoot)),
      _networkIdentity(std::move(services.networkIdentity)),
      _wallClock(services.wallClock ? std::move(services.wallClock) : systemWallClock),
      _preferences(services.preferences),
      _memory(services.preferences)
{
    if (!_fetchLinks)
        _fetchLinks = unreachableSubscription;
    if (!_sendReport)
        _sendReport = [](ReportFields) {};
    _health = std::make_unique<TunnelHealth>(*_clock, std::move(services.probeExit), _wallClock);
    if (_preferences && _preferences->value(engineKey).toString() == bareName(EngineType::bunkerVless))
        _engine = EngineType::bunkerVless;

    _prober = std::make_unique<LatencyProber>(
        *_clock, [this] { return _servers; }, std::move(services.measure));
    QObject::connect(_prober.get(), &LatencyProber::sweepFinished, this, &VpnController::_applyProbeResults);
    _prober->start();

    // What becomes of the engine arrives asynchronously, in the order the runner told it.
    QObject::connect(_runner.get(), &EngineRunner::stateChanged, this, &VpnController::_handleEngineState,
                     Qt::QueuedConnection);
    QObject::connect(_runner.get(), &EngineRunner::failed, this, &VpnController::_handleEngineFailure,
                     Qt::QueuedConnection);
    QObject::connect(_runner.get(), &EngineRunner::guardChanged, this, &VpnController::guardChanged,
                     Qt::QueuedConnection);
    QObject::connect(_health.get(), &TunnelHealth::stalledChanged, this, [this](bool stalled) {
        emit trafficStalledChanged(stalled);
        if (stalled && _wanted)
            _recover({ConnectionError::Kind::noTraffic, {}}, true);
    });
    QObject::connect(_health.get(), &TunnelHealth::confirmed, this, &VpnController::_confirmTunnel);
    _tasks.launch(_adoptRunningEngine());
    _followStatus();
    _scheduleRefresh();
}

QCoro::Task<> VpnController::_adoptRunningEngine()
{
    const Generation::Token attempt = _connectAttempt.next();
    const TaskScope::Liveness alive = _tasks.alive();
    const std::optional<QString> note = co_await _runner->adopt();
    if (!alive)
        co_return;
    // A command of the user's came first: it owns the status now.
    if (!note || !attempt.current()) {
        _settleTakeOver();
        co_return;
    }
    // An engine runs, whatever its note says: the status is the truth about it.
    if (const std::optional<EngineNote> kept = EngineNote::read(*note)) {
        _setEngine(kept->engine);
        _setSelectedServer(kept->server);
        _setTunnelExit(TunnelExit{kept->server});
        _tunnelEndpoint = kept->endpoint;
        _chainServer = kept->server;
        _chain = protocol_chain::candidatesFor(_engine, kept->server, {});
        _carrier = 0;
    }
    // The tunnel was wanted when it was left up: it is watched and brought back like any.
    _wanted = true;
    _userStopped = false;
    _setStatus(VpnStatus::connected);
    _settleTakeOver();
}

void VpnController::_settleTakeOver()
{
    _takingOver = false;
    emit takeOverSettled();
}

VpnController::~VpnController()
{
    _prober->stop();
    _runner->leaveRunning(); // a tunnel that is up stays up
}

void VpnController::_setStatus(VpnStatus status)
{
    if (status == _status)
        return;
    _status = status;
    _followStatus();
    emit statusChanged(status);
}

void VpnController::_followStatus()
{
    if (_status != VpnStatus::connected) {
        _connectedSinceMs.reset();
        _health->stop();
        return;
    }
    if (_connectedSinceMs)
        return;
    // An engine taken over came up before this run began: its time counts from its start line.
    qint64 upForMs = 0;
    if (const std::optional<TunnelInterface> tunnel = _runner->state().tunnel;
        tunnel && tunnel->upSince.isValid())
        upForMs = std::max<qint64>(0, tunnel->upSince.msecsTo(QDateTime::currentDateTimeUtc()));
    _connectedSinceMs = _clock->nowMs() - upForMs;
    _tunnelConfirmed = false;
    // Nothing to judge this tunnel by (an engine that makes no device): it is taken at its word.
    if (!_health->watch([this] { return readTraffic(); })) {
        qInfo().noquote() << "no counters for the tunnel's device: it is taken at its word";
        _confirmTunnel();
    }
}

void VpnController::_setTunnelExit(TunnelExit exit)
{
    _tunnelExit = std::move(exit);
    emit tunnelExitChanged();
}

std::optional<TrafficCounters> VpnController::readTraffic() const
{
    const std::optional<TunnelInterface> tunnel = _runner->state().tunnel;
    if (_status != VpnStatus::connected || !tunnel)
        return std::nullopt;
    return interface_counters::read(tunnel->name, _sysfsNetRoot);
}

void VpnController::_setEngine(EngineType engine)
{
    if (engine == _engine)
        return;
    _engine = engine;
    emit engineChanged(engine);
}

// Entries have no equality beyond their id, and a probe changes only their latencies:
// every new value is announced.
void VpnController::_setSelectedServer(const ServerNode &server)
{
    _selectedServer = server;
    emit selectedServerChanged();
}

void VpnController::_setServers(QList<ServerNode> servers)
{
    _servers = std::move(servers);
    emit serversChanged();
}

// Compared as the sentences they make: two errors that read alike are one.
void VpnController::_setLastError(ConnectionError error)
{
    const bool same = error.text() == _lastError.text();
    _lastError = std::move(error);
    if (!same)
        emit lastErrorChanged();
}

void VpnController::_setSubExpired(bool expired)
{
    if (expired == _subExpired)
        return;
    _subExpired = expired;
    emit subExpiredChanged(expired);
}

void VpnController::_setSubscriptionProblem(SubscriptionProblem problem)
{
    if (problem == _subscriptionProblem)
        return;
    _subscriptionProblem = std::move(problem);
    emit subscriptionProblemChanged();
}

bool VpnController::canConnect() const
{
    return _token || _vlessLink || _awgLink || _hysteriaLink || _selectedServer.vlessLink() ||
           _selectedServer.awgLink();
}

void VpnController::initWithToken(const QString &token, std::optional<QString> vlessLink,
                                  std::optional<QString> awgLink, std::optional<QString> hysteriaLink,
                                  std::optional<QList<ParsedLink>> links)
{
    _token = token;
    _vlessLink = std::move(vlessLink);
    _awgLink = std::move(awgLink);
    _hysteriaLink = std::move(hysteriaLink);
    _setSubscriptionProblem({});
    if (links && !links->isEmpty()) {
        _buildServersFromLinks(*links);
        return;
    }
    _tasks.launch(_fetchSubEagerly(token));
}

QCoro::Task<> VpnController::_fetchSubEagerly(QString token)
{
    // Nobody awaits this fetch: a failure leaves everything as it was, and the next connect
    // fetches again. Only a refusal of a key this run has not seen accepted (a stored one,
    // or one taken while the server was out of reach) is told: the session ends with it.
    const TaskScope::Liveness alive = _tasks.alive();
    const SubResult result = co_await _fetchLinks(token);
    if (!alive || _token != token) // signed out or signed in anew meanwhile
        co_return;
    if (result.status == SubStatus::invalid && !_vlessLink && !_awgLink && !_hysteriaLink)
        _setSubscriptionProblem({SubscriptionProblem::Kind::refused, result.message.value_or(QString())});
    if (result.status != SubStatus::active)
        co_return;
    _takeSubscription(result);
}

void VpnController::_takeSubscription(const SubResult &result)
{
    _setSubscriptionProblem({});
    _vlessLink = result.vlessLink;
    _awgLink = result.awgLink;
    _hysteriaLink = result.hysteriaLink;
    if (!result.links.isEmpty())
        _buildServersFromLinks(result.links);
}

void VpnController::selectServer(const ServerNode &node)
{
    const bool another = node.id() != _selectedServer.id();
    QList<ServerNode> replaced;
    replaced.reserve(_servers.size());
    for (const ServerNode &entry : std::as_const(_servers))
        replaced.append(entry.id() == node.id() ? node : entry);
    _setSelectedServer(node);
    _setServers(std::move(replaced));
    if (another)
        _remember(locationKey, node.id());
    // A tunnel that is up or coming up moves to the new location: the status never names
    // a location the tunnel does not use.
    if (another && (_status == VpnStatus::connected || _status == VpnStatus::connecting))
        _tasks.launch(_moveTunnel());
}

// The running tunnel stops first, as for an engine switch: a location that cannot be
// connected leaves no engine running behind a status of disconnected.
QCoro::Task<> VpnController::_moveTunnel()
{
    const Generation::Token attempt = _connectAttempt.next();
    const TaskScope::Liveness alive = _tasks.alive();
    _setStatus(VpnStatus::connecting);
    co_await _runner->stop();
    if (!alive || !attempt.current())
        co_return;
    co_await connect();
}

void VpnController::_buildServersFromLinks(const QList<ParsedLink> &links)
{
    QList<ServerNode> servers = ServerCatalogue::buildServersFromLinks(links);
    // No named VLESS link: the catalogue and the choice the user made stay as they are.
    if (servers.isEmpty())
        return;
    // The same locations again (the hourly refresh): their numbers stay until the next sweep.
    servers = ServerCatalogue::keepLatencies(std::move(servers), _servers);
    ServerNode selected = servers.first();
    // The run's first catalogue selects the location chosen in an earlier run, while it is listed.
    if (_preferences && _selectedServer.isPlaceholder()) {
        const QString chosen = _preferences->value(locationKey).toString();
        const auto kept = std::find_if(servers.cbegin(), servers.cend(),
                                       [&chosen](const ServerNode &entry) { return entry.id() == chosen; });
        if (kept != servers.cend())
            selected = *kept;
    }
    if ((_status == VpnStatus::connected || _recovery.active) && _tunnelEndpoint && !_tunnelShared) {
        // The tunnel keeps its location selected, wherever the new list puts it.
        const auto goesTo = [this](const std::optional<QString> &link) {
            return link && linkEndpoint(*link) == _tunnelEndpoint;
        };
        const auto own = std::find_if(servers.cbegin(), servers.cend(), [&](const ServerNode &entry) {
            return goesTo(entry.vlessLink()) || goesTo(entry.awgLink());
        });
        if (own != servers.cend())
            selected = *own;
        _setTunnelExit(own != servers.cend() ? TunnelExit{*own, true, _tunnelExit.notice}
                                             : TunnelExit{_tunnelExit.server, false, _tunnelExit.notice});
    }
    _setSelectedServer(selected);
    _setServers(std::move(servers));
}

void VpnController::_applyProbeResults(const QHash<QString, ProbeResult> &results)
{
    // Applied to the catalogue as it is now, in its order: a rebuild during the sweep may have
    // replaced it, and an entry whose id now names another host keeps what it had.
    QList<ServerNode> updated;
    updated.reserve(_servers.size());
    for (const ServerNode &entry : std::as_const(_servers)) {
        const auto probed = results.constFind(entry.id());
        updated.append(probed == results.cend() || probed->link != entry.vlessLink()
                           ? entry
                           : entry.withLatency(probed->latency));
    }
    for (const ServerNode &entry : std::as_const(updated)) {
        if (entry.id() == _selectedServer.id()) {
            _setSelectedServer(entry);
            break;
        }
    }
    _setServers(std::move(updated));
}

QCoro::Task<> VpnController::setEngine(EngineType engine)
{
    if (engine == _engine)
        co_return;
    _remember(engineKey, bareName(engine));
    const bool live = _status == VpnStatus::connected || _status == VpnStatus::connecting;
    if (!live) {
        _setEngine(engine);
        co_return;
    }
    const Generation::Token attempt = _connectAttempt.next();
    const TaskScope::Liveness alive = _tasks.alive();
    _setStatus(VpnStatus::disconnected);
    co_await _runner->stop();
    if (!alive)
        co_return;
    _setEngine(engine);
    // A sign-out, a cancel or another connect while the old engine stopped: theirs is the
    // last word, and no connect comes of this switch.
    if (attempt.current())
        co_await connect();
}

QCoro::Task<> VpnController::toggle()
{
    switch (_status) {
    case VpnStatus::disconnected: co_await connect(); break;
    case VpnStatus::connecting:
        // A cancel, also of a recovery: the interrupted connect stops at its next check.
        _connectAttempt.next();
        _wanted = false;
        _userStopped = true;
        _endRecovery();
        _setStatus(VpnStatus::disconnected);
        co_await _runner->stopProtecting();
        break;
    case VpnStatus::connected: co_await disconnect(); break;
    case VpnStatus::disconnecting: break;
    }
}

void VpnController::invalidateToken()
{
    _connectAttempt.next();
    // A tunnel that is up stays up, but nothing brings it back any more.
    _wanted = false;
    _endRecovery();
    _token.reset();
    _vlessLink.reset();
    _awgLink.reset();
    _hysteriaLink.reset();
    _setSubExpired(false);
    _setSubscriptionProblem({});
}

void VpnController::clearExpiredError() { _setSubExpired(false); }

QCoro::Task<QString> VpnController::fetchSingBoxLog()
{
    const auto result = co_await _runner->log();
    if (const auto *log = std::get_if<QString>(&result))
        co_return *log;
    co_return QStringLiteral("getLog failed: ") + engineFailureText(std::get<EngineFailure>(result));
}

void VpnController::_handleEngineState(const EngineState &state)
{
    switch (state.phase) {
    case EngineState::Phase::starting:
        // Starting after the user's stop or cancel, its start already on its way: it goes.
        if (_userStopped && !_wanted) {
            _tasks.launch(_stopUnwanted());
            return;
        }
        // Clears a notice the connect set (SPEED through the shared node).
        _setLastError({});
        _followEngine(VpnStatus::connecting, QStringLiteral("connecting"));
        return;
    case EngineState::Phase::running:
        // Up after the user's cancel, its start already on its way: not wanted, so it goes,
        // and the status says it is going.
        if (_userStopped && !_wanted) {
            _tasks.launch(_stopUnwanted());
            return;
        }
        _setLastError({});
        _followEngine(VpnStatus::connected, QStringLiteral("connected"));
        return;
    case EngineState::Phase::idle:
        // Stopped by another hand. While a connect runs, it is the previous engine's stop.
        if (_status == VpnStatus::connecting)
            return;
        _followEngine(VpnStatus::disconnected, QStringLiteral("disconnected"));
        return;
    }
}

QCoro::Task<> VpnController::_stopUnwanted()
{
    qInfo().noquote() << "an engine came up after the user's stop: it is stopped";
    const Generation::Token attempt = _connectAttempt.next();
    const TaskScope::Liveness alive = _tasks.alive();
    _setStatus(VpnStatus::disconnecting);
    co_await _runner->stopProtecting();
    if (alive && attempt.current() && _status == VpnStatus::disconnecting)
        _setStatus(VpnStatus::disconnected);
}

void VpnController::_handleEngineFailure(const EngineFailure &failure)
{
    if (failure.kind == EngineFailure::Kind::startTimedOut) {
        _handleStartTimeout(failure);
        return;
    }
    const ConnectionError error = ConnectionError::ofEngine(failure);
    _setLastError(error);
    const bool live = _status == VpnStatus::connected || _status == VpnStatus::connecting;
    if (_wanted && live && _canRetry(failure)) {
        _sendDevLog(QStringLiteral("error:") + error.text());
        // An engine that carried traffic and died is tried again as it was; one that never
        // got through is the protocol's fault.
        _recover(error, !_tunnelConfirmed);
        return;
    }
    _wanted = false;
    // The status first: a recovery that ends with its tunnel is never read as a tunnel back.
    _followEngine(VpnStatus::disconnected, QStringLiteral("error:") + error.text());
    _endRecovery();
}

void VpnController::_followEngine(VpnStatus next, const QString &reportState)
{
    const bool wasConnected = _status == VpnStatus::connected;
    if (next == _status)
        return;
    _setStatus(next);
    if (next == VpnStatus::connected || next == VpnStatus::disconnected)
        _sendDevLog(reportState);
    // A stop the user asked for passes through disconnecting; this one came by itself.
    if (wasConnected && next == VpnStatus::disconnected)
        emit tunnelDropped();
}

QCoro::Task<> VpnController::stopBeforeExit()
{
    const Generation::Token attempt = _connectAttempt.next();
    _wanted = false;
    _endRecovery();
    co_await _runner->stopProtecting();
    // A connect started meanwhile (a sign-in link) owns the status now.
    if (attempt.current())
        _setStatus(VpnStatus::disconnected);
}

QCoro::Task<> VpnController::setGuardSettings(bool allowLan, bool lockdown)
{
    const TaskScope::Liveness alive = _tasks.alive();
    const EngineOutcome refused = co_await _runner->configureGuard(allowLan, lockdown);
    if (alive && refused)
        _setLastError(ConnectionError::ofEngine(*refused));
}

QCoro::Task<> VpnController::liftGuard()
{
    const TaskScope::Liveness alive = _tasks.alive();
    const EngineOutcome refused = co_await _runner->unblock();
    if (alive && refused)
        _setLastError(ConnectionError::ofEngine(*refused));
}
