// Bringing a tunnel back by itself: after an engine that died, a start that failed or an
// exit that stopped answering, while the user still wants the tunnel.
#include "controllers/vpn_controller.h"

#include <QSettings>

#include <algorithm>
#include <array>

using namespace std::chrono_literals;

namespace {

// Before the first reconnect no wait at all, then longer and longer, never more than 30 s.
constexpr std::array<std::chrono::milliseconds, 6> waits{0ms, 2s, 5s, 10s, 20s, 30s};
// A subscription is asked again after a failure at most this often.
constexpr qint64 refreshAfterFailureMs = 5 * 60 * 1000;
constexpr auto refreshPeriod = 1h;

} // namespace

bool VpnController::_canRetry(const EngineFailure &failure)
{
    using Kind = EngineFailure::Kind;
    switch (failure.kind) {
    case Kind::exited:
    case Kind::startTimedOut:
    case Kind::serviceGone:
    case Kind::serviceStopping:
    case Kind::launchFailed: return true;
    // What another try cannot mend: rights, a refusal, an engine that is someone else's, a
    // guard that could not be put in force, a disk that takes nothing.
    case Kind::noTunnelRight:
    case Kind::linkUnusable:
    case Kind::busy:
    case Kind::refused:
    case Kind::noGuard:
    case Kind::configNotWritten:
    case Kind::recordNotWritten: return false;
    }
    return false;
}

qsizetype VpnController::_firstCarrier() const
{
    const std::optional<QString> network = _networkIdentity ? _networkIdentity() : std::nullopt;
    const std::optional<LinkFamily> here =
        network ? _memory.gotThrough(*network, _wallClock()) : std::nullopt;
    const qsizetype first = protocol_chain::firstFor(_chain, here);
    return _freshCarrier(first, true).value_or(first);
}

std::optional<qsizetype> VpnController::_freshCarrier(qsizetype from, bool including) const
{
    const qint64 now = _clock->nowMs();
    for (qsizetype step = including ? 0 : 1; step < _chain.size(); ++step) {
        const qsizetype at = (from + step) % _chain.size();
        if (!_memory.resting(_chain.at(at).link, now))
            return at;
    }
    return std::nullopt;
}

void VpnController::_failedToStart(const ConnectionError &error, bool retriable, bool blameCarrier)
{
    _setLastError(error);
    if (retriable && _wanted) {
        _recover(error, blameCarrier);
        return;
    }
    _wanted = false;
    _endRecovery();
    _setStatus(VpnStatus::disconnected);
}

void VpnController::_recover(const ConnectionError &cause, bool blameCarrier)
{
    const qint64 now = _clock->nowMs();
    bool switched = false;
    if (blameCarrier && !_chain.isEmpty()) {
        _memory.rest(_chain.at(_carrier).link, now);
        // Every protocol rests: back to where a connect begins, after the wait.
        const std::optional<qsizetype> fresh = _freshCarrier(_carrier, false);
        switched = fresh.has_value();
        _carrier = fresh.value_or(protocol_chain::firstFor(_chain, std::nullopt));
    }
    ++_recoveryFailures;
    // A protocol not tried yet goes at once; the same one again after a wait.
    const std::chrono::milliseconds wait =
        switched ? 0ms
                 : waits.at(size_t(std::min<qsizetype>(_recoveryFailures - 1, qsizetype(waits.size()) - 1)));
    qInfo().noquote() << "recovering:" << cause.text() << "- attempt" << _recoveryFailures << "through"
                      << protocol_chain::nameOf(_chain.value(_carrier).family) << "in" << wait.count()
                      << "ms";
    _setRecovery({true, _recoveryFailures, cause,
                  wait > 0ms ? std::optional<qint64>(now + wait.count()) : std::nullopt, _chain.size() > 1});
    _setStatus(VpnStatus::connecting);
    if (blameCarrier && _token && (!_lastRefreshMs || now - *_lastRefreshMs >= refreshAfterFailureMs))
        _tasks.launch(_refreshSubscription());
    _tasks.launch(_reconnectAfter(wait));
}

QCoro::Task<> VpnController::_reconnectAfter(std::chrono::milliseconds wait)
{
    const Generation::Token attempt = _connectAttempt.next();
    const TaskScope::Liveness alive = _tasks.alive();
    if (wait > 0ms) {
        co_await _clock->sleep(wait);
        if (!alive || !attempt.current())
            co_return;
        RecoveryState trying = _recovery;
        trying.nextAttemptAtMs.reset();
        _setRecovery(trying);
    }
    // The location's links as the subscription now gives them, a refresh's keys included.
    const auto listed = std::find_if(_servers.cbegin(), _servers.cend(), [this](const ServerNode &entry) {
        return entry.id() == _chainServer.id();
    });
    if (listed != _servers.cend() && !_chain.isEmpty()) {
        const LinkFamily family = _chain.at(_carrier).family;
        _chainServer = *listed;
        const QList<protocol_chain::Candidate> chain =
            protocol_chain::candidatesFor(_engine, _chainServer, {_vlessLink, _awgLink, _hysteriaLink});
        if (!chain.isEmpty()) {
            _chain = chain;
            _carrier = protocol_chain::firstFor(_chain, family);
        }
    }
    if (_chain.isEmpty()) {
        // A tunnel taken over whose location no catalogue lists: nothing to bring it back
        // with, and the failure stands as it was.
        _failedToStart(_lastError, false, false);
        co_return;
    }
    co_await _establish(attempt);
}

void VpnController::_confirmTunnel()
{
    if (!_chain.isEmpty())
        qInfo().noquote() << "the tunnel's exit answers through"
                          << protocol_chain::nameOf(_chain.at(_carrier).family);
    _tunnelConfirmed = true;
    _recoveryFailures = 0;
    _endRecovery();
    // What SPEED got through with is what a network lets through; BUNKER, the user's own
    // choice of VLESS, says nothing of it.
    if (_chain.isEmpty() || !_networkIdentity || _engine != EngineType::speedAwg)
        return;
    if (const std::optional<QString> network = _networkIdentity())
        _memory.remember(*network, _chain.at(_carrier).family, _wallClock());
}

void VpnController::_endRecovery() { _setRecovery({}); }

void VpnController::_setRecovery(RecoveryState recovery)
{
    if (recovery == _recovery)
        return;
    _recovery = std::move(recovery);
    emit recoveryChanged();
}

QCoro::Task<> VpnController::reconnectNow()
{
    if (!_wanted || _status == VpnStatus::disconnecting)
        co_return;
    // A wait is cut short; a tunnel that is up is made anew through the same protocol.
    _recoveryFailures = 0;
    _recover(_recovery.active ? _recovery.cause : ConnectionError{ConnectionError::Kind::noTraffic, {}},
             false);
    co_return;
}

QCoro::Task<> VpnController::switchProtocol()
{
    if (!_wanted || _chain.size() < 2 || _status == VpnStatus::disconnecting)
        co_return;
    _memory.rest(_chain.at(_carrier).link, _clock->nowMs());
    _carrier = (_carrier + 1) % _chain.size();
    _recoveryFailures = 0;
    // The next one in the chain, at once, even if it rests: the user asked for it.
    const ConnectionError cause =
        _recovery.active ? _recovery.cause : ConnectionError{ConnectionError::Kind::noTraffic, {}};
    _setRecovery({true, 1, cause, std::nullopt, true});
    _setStatus(VpnStatus::connecting);
    _tasks.launch(_reconnectAfter(0ms));
    co_return;
}

void VpnController::noteNetworkChange()
{
    qInfo().noquote() << "the network changed or the machine woke";
    if (_status == VpnStatus::connected) {
        _health->probeNow();
        return;
    }
    if (_wanted && _recovery.nextAttemptAtMs) {
        RecoveryState now = _recovery;
        now.nextAttemptAtMs.reset();
        _setRecovery(now);
        _tasks.launch(_reconnectAfter(0ms));
    }
}

void VpnController::_scheduleRefresh()
{
    _refreshTimer = std::make_unique<QObject>();
    _clock->singleShot(refreshPeriod, _refreshTimer.get(), [this] {
        _scheduleRefresh();
        if (_token)
            _tasks.launch(_refreshSubscription());
    });
}

// The subscription asked again in the background: new keys and locations come in, and a
// tunnel whose location is still listed stays as it is.
QCoro::Task<> VpnController::_refreshSubscription()
{
    const TaskScope::Liveness alive = _tasks.alive();
    const QString token = *_token;
    _lastRefreshMs = _clock->nowMs();
    const SubResult result = co_await _fetchLinks(token);
    if (!alive || result.status != SubStatus::active || _token != token)
        co_return;
    _takeSubscription(result);
}

void VpnController::_remember(const QString &key, const QString &value)
{
    if (_preferences)
        _preferences->setValue(key, value);
}
