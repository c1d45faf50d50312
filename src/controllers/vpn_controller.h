#pragma once

#include "controllers/latency_prober.h"
#include "models/server_node.h"
#include "models/sub_result.h"
#include "models/vpn_status.h"
#include "services/report_fields.h"
#include "services/vpn_platform.h"
#include "support/animation_controller.h"
#include "support/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Haptics;

// What the controller talks to outside itself; everything here is replaced in tests.
struct ControllerServices {
    Clock *clock = nullptr;                // required
    std::unique_ptr<VpnPlatform> platform; // default: VpnPlatform::create(*clock)
    Haptics *haptics = nullptr;            // default: no haptics
    // The subscription client's fetchLinks; default: every fetch is a network error.
    std::function<QCoro::Task<SubResult>(QString key)> fetchLinks;
    // DevLogService::send; default: reports go nowhere.
    std::function<void(ReportFields)> sendReport;
    // The latency probes' TCP measure; default: LatencyProber::measurePing.
    LatencyProber::Measure measure;
};

// The one object that holds the connection state, the catalogue, the chosen
// server and engine; it runs connect/disconnect and probes latency. Screens
// listen to `changed` (listeners are called synchronously, in registration order).
//
// Note: connect() hides QObject::connect inside this class; use QObject::connect.
class VpnController : public QObject {
    Q_OBJECT
public:
    explicit VpnController(ControllerServices services, QObject *parent = nullptr);
    ~VpnController() override;

    // Read access for the screens.
    VpnStatus status() const { return _status; }
    const std::optional<QString> &lastError() const { return _lastError; }
    bool subExpired() const { return _subExpired; }
    EngineType engine() const { return _engine; }
    const ServerNode &selectedServer() const { return _selectedServer; }
    QList<ServerNode> servers() const { return _servers; } // a copy: screens cannot change it
    AnimationController &pulse() { return *_pulse; }
    AnimationController &ripple() { return *_ripple; }
    AnimationController &shutdown() { return *_shutdown; }
    const std::optional<QString> &vlessLink() const { return _vlessLink; }
    const std::optional<QString> &awgLink() const { return _awgLink; }
    const std::optional<QString> &hysteriaLink() const { return _hysteriaLink; }
    const std::optional<QString> &configJson() const { return _configJson; }
    const std::optional<QString> &token() const { return _token; }
    Clock &clock() const { return *_clock; }
    QString statusSubLabel() const;
    // A connect has something to go on: a key to fetch with, or a link already known.
    bool canConnect() const;

    Ticker *createTicker(std::function<void(qint64)> onTick);

    // Commands.
    void initWithToken(const QString &token, std::optional<QString> vlessLink = {},
                       std::optional<QString> awgLink = {}, std::optional<QString> hysteriaLink = {},
                       std::optional<QList<ParsedLink>> links = {});
    void selectServer(const ServerNode &node);
    QCoro::Task<> setEngine(EngineType engine);
    QCoro::Task<> toggle();
    QCoro::Task<> connect();
    QCoro::Task<> disconnect();
    void invalidateToken();
    void clearExpiredError();
    // The client is about to exit: the tunnel goes down now, without the shutdown effect;
    // completes once the runner has stopped and reaped the engine.
    QCoro::Task<> stopBeforeExit();
    void dispose();
    // Never fails: the runner's log, or "getLog failed: " and why.
    QCoro::Task<QString> fetchSingBoxLog();

signals:
    void changed();

private:
    void _notifyListeners() { emit changed(); }
    void _stopPulse();
    QCoro::Task<> _fetchSubEagerly(QString token);
    void _handleStateEvent(const QString &event);
    void _handleChannelError(const QString &error);
    // Stops the runner, swallowing the two runner failure kinds; false when another failure ended it.
    QCoro::Task<bool> _stopRunnerSwallowingKnownFailures();

    // Takes over the engine an earlier run of the client left up, with its server and engine.
    void _adoptRunningEngine();
    // Replaces the catalogue by the one the links give, when they give one, and selects its first entry.
    void _buildServersFromLinks(const QList<ParsedLink> &links);
    // Takes a sweep's grades and times into the catalogue as it is now, matched by id.
    void _applyProbeResults(const QHash<QString, ProbeResult> &results);

    // Connect and disconnect (connect sequence file).
    void _handleStartTimeout(const QString &log);
    void _failConnect();

    // Diagnostic reports (reports file).
    void _sendDevLog(const QString &state);
    QCoro::Task<> _sendDevLogAsync(ReportFields fields, std::chrono::milliseconds delay);

    Clock *_clock;
    Haptics *_haptics;
    std::unique_ptr<Haptics> _ownHaptics;
    std::function<QCoro::Task<SubResult>(QString)> _fetchLinks;
    std::function<void(ReportFields)> _sendReport;

    std::unique_ptr<VpnPlatform> _platform;
    std::unique_ptr<LatencyProber> _prober;
    // Declared before the animations, so the tickers outlive them.
    std::vector<std::unique_ptr<Ticker>> _tickers;
    std::unique_ptr<AnimationController> _pulse;    // 3 s, breathing while busy or up
    std::unique_ptr<AnimationController> _ripple;   // 900 ms, one-shot when the tunnel comes up
    std::unique_ptr<AnimationController> _shutdown; // 860 ms, the disconnect effect
    VpnStatus _status = VpnStatus::disconnected;
    int _connectAttempt = 0;  // raised by connect, disconnect, cancel, live engine switch, sign-out
    int _launchedAttempt = 0; // the connect whose runner call succeeded last: the start guard's
    QList<ServerNode> _servers;
    ServerNode _selectedServer;
    std::optional<QString> _token;
    std::optional<QString> _vlessLink;
    std::optional<QString> _awgLink;
    std::optional<QString> _hysteriaLink;
    bool _subExpired = false;
    std::optional<QString> _configJson;
    EngineType _engine = EngineType::speedAwg;
    std::optional<QString> _lastError;
    // The location of an engine taken over from an earlier run: the catalogue that comes
    // in while it is up keeps it selected. Read only while connected; a status of
    // connected after the adoption needs a connect, which forgets it.
    std::optional<QString> _adoptedServerId;
    bool _disposed = false;
};
