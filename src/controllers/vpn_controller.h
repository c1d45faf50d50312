#pragma once

#include "controllers/connection_error.h"
#include "controllers/latency_prober.h"
#include "controllers/protocol_chain.h"
#include "controllers/protocol_memory.h"
#include "controllers/recovery_state.h"
#include "controllers/subscription_problem.h"
#include "controllers/tunnel_exit.h"
#include "controllers/tunnel_health.h"
#include "engine/engine_runner.h"
#include "models/server_node.h"
#include "models/sub_result.h"
#include "models/vpn_status.h"
#include "platform/interface_counters.h"
#include "services/report_fields.h"
#include "support/clock.h"
#include "support/generation.h"
#include "support/task_scope.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

// What the controller talks to outside itself; everything here is replaced in tests.
struct ControllerServices {
    Clock *clock = nullptr;               // required
    std::unique_ptr<EngineRunner> runner; // default: ChosenRunner::forClient(*clock)
    // The subscription client's fetchLinks; default: every fetch is a network error.
    std::function<QCoro::Task<SubResult>(QString key)> fetchLinks;
    // DevLogService::send; default: reports go nowhere.
    std::function<void(ReportFields)> sendReport;
    // The latency probes' TCP measure; default: LatencyProber::measurePing.
    LatencyProber::Measure measure;
    // Whether the tunnel's exit answers (ExitProbe::check), asked when its counters leave a
    // doubt; default: never asked, the tunnel is taken to carry traffic.
    TunnelHealth::Probe probeExit;
    // The wall clock, which runs on while the machine sleeps; default: the system's.
    TunnelHealth::WallClock wallClock;
    // Which network the machine is on (network_identity::current); default: none, and
    // nothing is learned per network.
    std::function<std::optional<QString>()> networkIdentity;
    // Where the chosen engine and location, and what got through on each network, are
    // kept; default: nowhere.
    QSettings *preferences = nullptr;
    // Where Linux keeps its network devices' counters; tests point it at a fixture.
    QString sysfsNetRoot = QStringLiteral("/sys/class/net");
    // What the client must reach while the guard holds without a tunnel ("host:port"): the
    // subscription and diagnostic servers.
    QStringList reachable;
};

// The one object that holds the connection state, the catalogue, the chosen
// server and engine; it runs connect/disconnect and probes latency. It knows no
// screen: each piece of state is a property with its own change signal, emitted
// synchronously and only when the value changed.
//
// Note: connect() hides QObject::connect inside this class; use QObject::connect.
class VpnController : public QObject {
    Q_OBJECT
    Q_PROPERTY(VpnStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(EngineType engine READ engine NOTIFY engineChanged)
    Q_PROPERTY(ServerNode selectedServer READ selectedServer NOTIFY selectedServerChanged)
    Q_PROPERTY(QList<ServerNode> servers READ servers NOTIFY serversChanged)
    Q_PROPERTY(ConnectionError lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(bool subExpired READ subExpired NOTIFY subExpiredChanged)
    Q_PROPERTY(
        SubscriptionProblem subscriptionProblem READ subscriptionProblem NOTIFY subscriptionProblemChanged)
    Q_PROPERTY(TunnelExit tunnelExit READ tunnelExit NOTIFY tunnelExitChanged)
    Q_PROPERTY(bool trafficStalled READ trafficStalled NOTIFY trafficStalledChanged)
    Q_PROPERTY(GuardStatus guard READ guard NOTIFY guardChanged)
    Q_PROPERTY(RecoveryState recovery READ recovery NOTIFY recoveryChanged)

public:
    explicit VpnController(ControllerServices services, QObject *parent = nullptr);
    // The tunnel that is up stays up: the runner lets its engine go, still running.
    ~VpnController() override;

    VpnStatus status() const { return _status; }
    EngineType engine() const { return _engine; }
    const ServerNode &selectedServer() const { return _selectedServer; }
    QList<ServerNode> servers() const { return _servers; } // a copy: screens cannot change it
    const ConnectionError &lastError() const { return _lastError; }
    // The last connect found the subscription expired.
    bool subExpired() const { return _subExpired; }
    // Why the last connect got no locations from the subscription server (it ended without a
    // tunnel), or why the service refused a key this run had not yet seen accepted (the
    // start's fetch for a stored key too); none once a fetch brings the subscription, and
    // with every new key.
    const SubscriptionProblem &subscriptionProblem() const { return _subscriptionProblem; }
    // What the tunnel goes through; meaningful while the status is not disconnected.
    const TunnelExit &tunnelExit() const { return _tunnelExit; }
    // Connected, and the last two probes through the exit went unanswered.
    bool trafficStalled() const { return _health->stalled(); }
    // The engine service's guard: whether it holds now (nothing leaves the machine but
    // through the tunnel) and the user's settings for it.
    GuardStatus guard() const { return _runner->guard(); }
    // The guard holds and no tunnel is up: the machine is cut off until a tunnel is back, or
    // the user lifts it.
    bool blockedWithoutTunnel() const { return guard().holding && _status == VpnStatus::disconnected; }
    // Bringing the tunnel back by itself, from the failure until a tunnel's exit answers
    // again; the status is connecting, or connected while the new tunnel is being tried.
    const RecoveryState &recovery() const { return _recovery; }
    // The engine an earlier run may have left up is still being looked for (and taken over
    // when found); `takeOverSettled` tells when that is over.
    bool takingOver() const { return _takingOver; }
    // Clock::nowMs() when the tunnel came up; none unless connected.
    std::optional<qint64> connectedSinceMs() const { return _connectedSinceMs; }
    // Read now from the system's counters of the tunnel's device; none when not known.
    std::optional<TrafficCounters> readTraffic() const;
    const std::optional<QString> &vlessLink() const { return _vlessLink; }
    const std::optional<QString> &awgLink() const { return _awgLink; }
    const std::optional<QString> &hysteriaLink() const { return _hysteriaLink; }
    const std::optional<QString> &configJson() const { return _configJson; }
    const std::optional<QString> &token() const { return _token; }
    Clock &clock() const { return *_clock; }
    // A connect has something to go on: a key to fetch with, or a link already known.
    bool canConnect() const;

    // Commands.
    void initWithToken(const QString &token, std::optional<QString> vlessLink = {},
                       std::optional<QString> awgLink = {}, std::optional<QString> hysteriaLink = {},
                       std::optional<QList<ParsedLink>> links = {});
    void selectServer(const ServerNode &node);
    QCoro::Task<> setEngine(EngineType engine);
    QCoro::Task<> toggle();
    QCoro::Task<> connect();
    // Stops the tunnel, then holds `disconnecting` for the 860 ms the closing takes
    // on screen (tunnelClosing, then tunnelClosed) before it turns `disconnected`.
    QCoro::Task<> disconnect();
    void invalidateToken();
    void clearExpiredError();
    // The client is about to exit: the tunnel goes down now, without the closing pause;
    // completes once the runner has stopped and reaped the engine.
    QCoro::Task<> stopBeforeExit();
    // Never fails: the runner's log, or "getLog failed: " and why.
    QCoro::Task<QString> fetchSingBoxLog();
    // The guard's two settings, "Разрешить локальную сеть" and "Блокировать интернет без VPN";
    // a refusal shows as the last error.
    QCoro::Task<> setGuardSettings(bool allowLan, bool lockdown);
    // Lifts the guard now, lockdown included: the way out of a block.
    QCoro::Task<> liftGuard();
    // The user's "reconnect now": from a tunnel without traffic, or a recovery that waits,
    // the next attempt begins at once.
    QCoro::Task<> reconnectNow();
    // The user's "switch protocol": the location's next protocol at once, while the tunnel
    // carries no traffic or is being brought back.
    QCoro::Task<> switchProtocol();
    // The machine woke, or its network changed: a tunnel that is up is probed at once, and a
    // recovery that waits tries again now.
    void noteNetworkChange();

signals:
    void statusChanged(VpnStatus status);
    void engineChanged(EngineType engine);
    // A new selection is announced before the catalogue it belongs to, so that a
    // listener to the catalogue reads both as they now are.
    void selectedServerChanged();
    void serversChanged();
    void lastErrorChanged();
    void subExpiredChanged(bool expired);
    // Announced after the status it goes with: a listener to a refusal reads the connect
    // already over.
    void subscriptionProblemChanged();
    // A disconnect stopped the engine: the 860 ms closing pause begins.
    void tunnelClosing();
    // The closing pause is over (the status is `disconnected`).
    void tunnelClosed();
    void tunnelExitChanged();
    void trafficStalledChanged(bool stalled);
    void guardChanged();
    void recoveryChanged();
    // The look for an engine an earlier run left up is over; the status is connected when
    // one was taken over.
    void takeOverSettled();
    // The engine ended while connected without being asked to; lastError() says why,
    // and the status is already disconnected.
    void tunnelDropped();

private:
    // One guarded setter per property: each returns early when nothing changed.
    void _setStatus(VpnStatus status);
    void _setEngine(EngineType engine);
    void _setSelectedServer(const ServerNode &server);
    void _setServers(QList<ServerNode> servers);
    void _setLastError(ConnectionError error);
    void _setSubExpired(bool expired);
    void _setSubscriptionProblem(SubscriptionProblem problem);
    void _setTunnelExit(TunnelExit exit);
    // What follows the status: the health checks and the connected time.
    void _followStatus();

    QCoro::Task<> _fetchSubEagerly(QString token);
    void _takeSubscription(const SubResult &result);
    // What the runner tells of the engine.
    void _handleEngineState(const EngineState &state);
    // An engine starting or up after the user's stop: closed again, the status disconnecting
    // meanwhile.
    QCoro::Task<> _stopUnwanted();
    void _handleEngineFailure(const EngineFailure &failure);
    // A new location while the tunnel is up or coming up: the tunnel moves there.
    QCoro::Task<> _moveTunnel();
    // Takes over the engine an earlier run of the client left up, with its server and engine;
    // the runner may have to ask the engine service first, which the window does not wait for.
    QCoro::Task<> _adoptRunningEngine();
    void _settleTakeOver();
    // Replaces the catalogue by the one the links give, when they give one, and selects its first
    // entry; latencies already probed for the same id and link stay.
    void _buildServersFromLinks(const QList<ParsedLink> &links);
    // Takes a sweep's latencies into the catalogue as it is now, matched by id and VLESS link.
    void _applyProbeResults(const QHash<QString, ProbeResult> &results);

    // Connect and disconnect (connect sequence file).
    QCoro::Task<> _establish(Generation::Token attempt);
    // Where the link chosen for `server` goes out: the location itself, or for SPEED
    // without an AWG link of its own, the subscription's shared node (with its notice).
    // Before a catalogue `server` is the placeholder, no location: the link names the exit.
    TunnelExit _exitFor(const ServerNode &server, const QString &link) const;
    // The runner's start guard ended the launch of `_launchedAttempt`; the failure carries
    // sing-box's log.
    void _handleStartTimeout(const EngineFailure &failure);
    // A status that the runner's word moves: the report and the drop go with it.
    void _followEngine(VpnStatus next, const QString &reportState);

    // Recovery (recovery file).
    static bool _canRetry(const EngineFailure &failure);
    // Where a connect begins in the chain: what got through on this network, unless it rests.
    qsizetype _firstCarrier() const;
    // The first candidate from `from` on (after it, unless `including`) that does not rest.
    std::optional<qsizetype> _freshCarrier(qsizetype from, bool including) const;
    // `blameCarrier`: the protocol itself did not come up (not the runner or the service).
    void _failedToStart(const ConnectionError &error, bool retriable, bool blameCarrier);
    void _recover(const ConnectionError &cause, bool blameCarrier);
    QCoro::Task<> _reconnectAfter(std::chrono::milliseconds delay);
    // The tunnel's exit answered: what got through is remembered and the recovery is over.
    void _confirmTunnel();
    void _endRecovery();
    void _setRecovery(RecoveryState recovery);
    void _scheduleRefresh();
    QCoro::Task<> _refreshSubscription();
    void _remember(const QString &key, const QString &value);

    // Diagnostic reports (reports file).
    void _sendDevLog(const QString &state);
    QCoro::Task<> _sendDevLogAsync(ReportFields fields, std::chrono::milliseconds delay);

    Clock *_clock;
    std::function<QCoro::Task<SubResult>(QString)> _fetchLinks;
    std::function<void(ReportFields)> _sendReport;
    QStringList _reachable;

    std::unique_ptr<EngineRunner> _runner;
    std::unique_ptr<LatencyProber> _prober;
    VpnStatus _status = VpnStatus::disconnected;
    // Raised by connect, disconnect, cancel, live engine switch, sign-out and exit.
    Generation _connectAttempt;
    // The connect whose runner call succeeded last: the start guard's.
    Generation::Token _launchedAttempt;
    QList<ServerNode> _servers;
    ServerNode _selectedServer;
    std::optional<QString> _token;
    std::optional<QString> _vlessLink;
    std::optional<QString> _awgLink;
    std::optional<QString> _hysteriaLink;
    bool _subExpired = false;
    SubscriptionProblem _subscriptionProblem;
    bool _takingOver = true;
    // The user's disconnect or cancel was the last word: an engine whose start was already
    // on its way when it came is stopped as it comes up.
    bool _userStopped = false;
    std::optional<QString> _configJson;
    EngineType _engine = EngineType::speedAwg;
    ConnectionError _lastError;
    TunnelExit _tunnelExit;
    // The live tunnel's "host:port": a catalogue that comes in while it is up keeps its
    // location selected, found by this and not by its place in the list.
    std::optional<QString> _tunnelEndpoint;
    // SPEED through the shared node: the exit is no entry of the catalogue.
    bool _tunnelShared = false;
    std::optional<qint64> _connectedSinceMs;
    QString _sysfsNetRoot;
    std::unique_ptr<TunnelHealth> _health;
    RecoveryState _recovery;
    // The user wants a tunnel: from a connect until a disconnect, a cancel, a sign-out or an
    // end that no reconnect can mend.
    bool _wanted = false;
    // The connect's location and what it may go through; `_carrier` is the one tried now.
    ServerNode _chainServer = ServerNode::placeholder();
    QList<protocol_chain::Candidate> _chain;
    qsizetype _carrier = 0;
    // Failures since a tunnel's exit last answered; the wait before the next try grows with them.
    int _recoveryFailures = 0;
    bool _tunnelConfirmed = false;
    std::function<std::optional<QString>()> _networkIdentity;
    TunnelHealth::WallClock _wallClock;
    QSettings *_preferences;
    ProtocolMemory _memory;
    std::optional<qint64> _lastRefreshMs;
    // The context of the hourly refresh's timer.
    std::unique_ptr<QObject> _refreshTimer;
    TaskScope _tasks;
};
