#include "controllers/vpn_controller.h"

#include "controllers/engine_note.h"
#include "controllers/server_catalogue.h"
#include "platform/haptics.h"

#include <QPointer>
#include <algorithm>

using namespace std::chrono_literals;

namespace {
QCoro::Task<SubResult> unreachableSubscription(QString)
{
    co_return SubResult::failure(SubStatus::networkError, QStringLiteral("no subscription client"));
}
} // namespace

VpnController::VpnController(ControllerServices services, QObject *parent)
    : QObject(parent),
      _clock(services.clock),
      _haptics(services.haptics),
      _fetchLinks(std::move(services.fetchLinks)),
      _sendReport(std::move(services.sendReport)),
      _platform(services.platform ? std::move(services.platform) : VpnPlatform::create(*_clock)),
      _servers{ServerNode::placeholder()},
      _selectedServer(_servers.first())
{
    if (!_haptics) {
        _ownHaptics = std::make_unique<Haptics>();
        _haptics = _ownHaptics.get();
    }
    if (!_fetchLinks)
        _fetchLinks = unreachableSubscription;
    if (!_sendReport)
        _sendReport = [](ReportFields) {};

    auto tickers = [this](std::function<void(qint64)> onTick) { return createTicker(onTick); };
    _pulse = std::make_unique<AnimationController>(*_clock, 3s, tickers);
    _ripple = std::make_unique<AnimationController>(*_clock, 900ms, tickers);
    _shutdown = std::make_unique<AnimationController>(*_clock, 860ms, tickers);

    _prober = std::make_unique<LatencyProber>(
        *_clock, [this] { return _servers; }, std::move(services.measure));
    QObject::connect(_prober.get(), &LatencyProber::sweepFinished, this, &VpnController::_applyProbeResults);
    _prober->start();

    // Events arrive asynchronously, in the order the runner sent them.
    QObject::connect(_platform.get(), &VpnPlatform::stateEvent, this, &VpnController::_handleStateEvent,
                     Qt::QueuedConnection);
    QObject::connect(_platform.get(), &VpnPlatform::stateChannelError, this,
                     &VpnController::_handleChannelError, Qt::QueuedConnection);
    QObject::connect(_platform.get(), &VpnPlatform::startTimedOut, this, &VpnController::_handleStartTimeout,
                     Qt::QueuedConnection);
    _adoptRunningEngine();
}

void VpnController::_adoptRunningEngine()
{
    const std::optional<QString> note = _platform->adoptRunningEngine();
    if (!note)
        return;
    // An engine runs, whatever its note says: the status is the truth about it.
    if (const std::optional<EngineNote> kept = EngineNote::read(*note)) {
        _engine = kept->engine;
        _selectedServer = kept->server;
        _adoptedServerId = kept->server.id();
    }
    _status = VpnStatus::connected;
    _pulse->repeatBackAndForth();
    _notifyListeners();
}

VpnController::~VpnController() { dispose(); }

Ticker *VpnController::createTicker(std::function<void(qint64)> onTick)
{
    _tickers.push_back(std::make_unique<Ticker>(*_clock, std::move(onTick)));
    return _tickers.back().get();
}

bool VpnController::canConnect() const
{
    return _token || _vlessLink || _awgLink || _hysteriaLink || _selectedServer.vlessLink() ||
           _selectedServer.awgLink();
}

QString VpnController::statusSubLabel() const
{
    switch (_status) {
    case VpnStatus::disconnected: return QStringLiteral("Соединение не защищено");
    case VpnStatus::connecting: return QStringLiteral("Строим туннель через ") + _selectedServer.code();
    case VpnStatus::connected: return QStringLiteral("Защищено через ") + _selectedServer.title();
    case VpnStatus::disconnecting: return QStringLiteral("Закрываем туннель через ") + _selectedServer.code();
    }
    return {};
}

void VpnController::initWithToken(const QString &token, std::optional<QString> vlessLink,
                                  std::optional<QString> awgLink, std::optional<QString> hysteriaLink,
                                  std::optional<QList<ParsedLink>> links)
{
    _token = token;
    _vlessLink = std::move(vlessLink);
    _awgLink = std::move(awgLink);
    _hysteriaLink = std::move(hysteriaLink);
    if (links && !links->isEmpty()) {
        _buildServersFromLinks(*links);
        return;
    }
    _fetchSubEagerly(token);
}

QCoro::Task<> VpnController::_fetchSubEagerly(QString token)
{
    QPointer<VpnController> self(this);
    // Nobody awaits this fetch: a failure of any kind leaves everything as it was, and
    // the next connect fetches again.
    try {
        const SubResult result = co_await _fetchLinks(token);
        if (!self || _disposed)
            co_return;
        if (result.status != SubStatus::active)
            co_return;
        if (_token != token) // signed out or signed in anew meanwhile
            co_return;
        _vlessLink = result.vlessLink;
        _awgLink = result.awgLink;
        _hysteriaLink = result.hysteriaLink;
        if (!result.links.isEmpty())
            _buildServersFromLinks(result.links);
    } catch (...) {
    }
}

void VpnController::selectServer(const ServerNode &node)
{
    QList<ServerNode> replaced;
    replaced.reserve(_servers.size());
    for (const ServerNode &entry : std::as_const(_servers))
        replaced.append(entry.id() == node.id() ? node : entry);
    _servers = std::move(replaced);
    _selectedServer = node;
    _notifyListeners();
}

void VpnController::_buildServersFromLinks(const QList<ParsedLink> &links)
{
    QList<ServerNode> servers = ServerCatalogue::buildServersFromLinks(links);
    // No named VLESS link: the catalogue and the choice the user made stay as they are.
    if (servers.isEmpty())
        return;
    _servers = std::move(servers);
    _selectedServer = _servers.first();
    if (_adoptedServerId && _status == VpnStatus::connected) {
        const auto adopted =
            std::find_if(_servers.cbegin(), _servers.cend(),
                         [this](const ServerNode &entry) { return entry.id() == *_adoptedServerId; });
        if (adopted != _servers.cend())
            _selectedServer = *adopted;
    }
    _notifyListeners();
}

void VpnController::_applyProbeResults(const QHash<QString, ProbeResult> &results)
{
    if (_disposed)
        return;
    // Applied to the catalogue as it is now: a rebuild during the sweep may have replaced it.
    QList<ServerNode> updated;
    updated.reserve(_servers.size());
    for (const ServerNode &entry : std::as_const(_servers)) {
        const auto measured = results.constFind(entry.id());
        updated.append(measured == results.cend()
                           ? entry
                           : entry.copyWith(measured->health, measured->ms.value_or(entry.ms())));
    }
    _servers = std::move(updated);
    for (const ServerNode &entry : std::as_const(_servers)) {
        if (entry.id() == _selectedServer.id()) {
            _selectedServer = entry;
            break;
        }
    }
    _notifyListeners();
}

void VpnController::_stopPulse() { _pulse->setValue(0.0); }

QCoro::Task<bool> VpnController::_stopRunnerSwallowingKnownFailures()
{
    const RunnerResult result = co_await _platform->disconnect();
    co_return !result || result->isSwallowedOnStop();
}

QCoro::Task<> VpnController::setEngine(EngineType engine)
{
    if (engine == _engine)
        co_return;
    QPointer<VpnController> self(this);
    _haptics->light();
    const bool live = _status == VpnStatus::connected || _status == VpnStatus::connecting;
    if (live) {
        ++_connectAttempt;
        _status = VpnStatus::disconnected; // listeners hear of it with the engine below
        _stopPulse();
        _shutdown->setValue(0.0);
        const bool stopped = co_await _stopRunnerSwallowingKnownFailures();
        if (!self || _disposed || !stopped)
            co_return;
    }
    _engine = engine;
    _notifyListeners();
    if (live)
        co_await connect();
}

QCoro::Task<> VpnController::toggle()
{
    switch (_status) {
    case VpnStatus::disconnected: co_await connect(); break;
    case VpnStatus::connecting: {
        QPointer<VpnController> self(this);
        ++_connectAttempt;
        _haptics->medium();
        _status = VpnStatus::disconnected;
        _stopPulse();
        _shutdown->setValue(0.0);
        const bool stopped = co_await _stopRunnerSwallowingKnownFailures();
        if (self && !_disposed && stopped)
            _notifyListeners();
        break;
    }
    case VpnStatus::connected: co_await disconnect(); break;
    case VpnStatus::disconnecting: break;
    }
}

void VpnController::invalidateToken()
{
    ++_connectAttempt;
    _token.reset();
    _vlessLink.reset();
    _awgLink.reset();
    _hysteriaLink.reset();
    _subExpired = false;
}

void VpnController::clearExpiredError()
{
    _subExpired = false;
    _notifyListeners();
}

QCoro::Task<QString> VpnController::fetchSingBoxLog()
{
    const auto result = co_await _platform->getLog();
    if (const auto *log = std::get_if<QString>(&result))
        co_return *log;
    co_return QStringLiteral("getLog failed: ") + std::get<RunnerFailure>(result).text();
}

void VpnController::_handleChannelError(const QString &error)
{
    if (_disposed)
        return;
    _lastError = QStringLiteral("VPN channel error: ") + error;
    _notifyListeners();
}

void VpnController::_handleStateEvent(const QString &event)
{
    if (_disposed)
        return;
    const bool stopEvent = event == QLatin1String("disconnected") || event == QLatin1String("disconnecting");
    // While a connect runs, the stop of the previous process may still report its end.
    if (stopEvent && _status == VpnStatus::connecting)
        return;

    const std::optional<QString> previousError = _lastError;
    if (event.startsWith(QLatin1String("error:"))) {
        const QString message = event.mid(6).trimmed();
        _lastError = message.isEmpty() ? QStringLiteral("unknown native error") : message;
    } else if (event == QLatin1String("permission_denied")) {
        _lastError = QStringLiteral("VPN permission denied — accept the system dialog");
    } else if (event == QLatin1String("connected") || event == QLatin1String("connecting")) {
        _lastError.reset();
    }

    VpnStatus next = VpnStatus::disconnected;
    if (event == QLatin1String("connected"))
        next = VpnStatus::connected;
    else if (event == QLatin1String("connecting"))
        next = VpnStatus::connecting;
    else if (event == QLatin1String("disconnecting"))
        next = VpnStatus::disconnecting;

    if (next == _status) {
        if (_lastError != previousError)
            _notifyListeners();
        return;
    }
    _status = next;
    if (next == VpnStatus::connected || next == VpnStatus::disconnected)
        _sendDevLog(event);

    switch (next) {
    case VpnStatus::disconnected:
        _stopPulse();
        _ripple->setValue(0.0);
        break;
    case VpnStatus::connecting:
        if (!_pulse->isAnimating())
            _pulse->repeatBackAndForth();
        break;
    case VpnStatus::connected:
        _haptics->heavy();
        if (!_pulse->isAnimating())
            _pulse->repeatBackAndForth();
        _ripple->setValue(0.0);
        _ripple->forward();
        break;
    case VpnStatus::disconnecting: break;
    }
    _notifyListeners();
}

QCoro::Task<> VpnController::stopBeforeExit()
{
    QPointer<VpnController> self(this);
    const int attempt = ++_connectAttempt;
    co_await _stopRunnerSwallowingKnownFailures();
    // A connect started meanwhile (a sign-in link) owns the status now.
    if (!self || _disposed || _connectAttempt != attempt)
        co_return;
    _status = VpnStatus::disconnected;
    _stopPulse();
    _notifyListeners();
}

void VpnController::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    for (auto &ticker : _tickers)
        ticker->dispose();
    _pulse->dispose();
    _ripple->dispose();
    _shutdown->dispose();
    _prober->stop();
    _platform->leaveRunning(); // a tunnel that is up stays up
    QObject::disconnect(this, &VpnController::changed, nullptr, nullptr);
}
