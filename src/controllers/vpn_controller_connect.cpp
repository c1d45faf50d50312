// The connect and disconnect sequences and what the runner's 25 s start guard ends.
#include "controllers/vpn_controller.h"

#include "controllers/engine_note.h"
#include "controllers/failure_wording.h"
#include "controllers/link_endpoint.h"
#include "engine/link_document.h"
#include "links/link_scheme.h"
#include "support/bounded_wait.h"

#include <QUrl>
#include <algorithm>

using namespace std::chrono_literals;

namespace {
QString presence(const std::optional<QString> &value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

QCoro::Task<> VpnController::connect()
{
    const Generation::Token attempt = _connectAttempt.next();
    _wanted = true;
    _userStopped = false;
    _endRecovery();
    _setSubExpired(false);
    _setLastError({});
    _setSubscriptionProblem({});
    _tunnelEndpoint.reset();
    _tunnelShared = false;
    _setTunnelExit(TunnelExit{_selectedServer});
    _setStatus(VpnStatus::connecting);

    if (_token && !_vlessLink && !_awgLink && !_hysteriaLink) {
        const SubResult result = co_await _fetchLinks(*_token);
        if (!attempt.current())
            co_return;
        switch (result.status) {
        case SubStatus::expired:
            _setSubExpired(true);
            _wanted = false;
            _setStatus(VpnStatus::disconnected);
            co_return;
        // Never a silent end: the main screen says what happened and what to do.
        case SubStatus::networkError:
        case SubStatus::invalid: {
            _wanted = false;
            _setStatus(VpnStatus::disconnected);
            const auto kind = result.status == SubStatus::invalid ? SubscriptionProblem::Kind::refused
                                                                  : SubscriptionProblem::Kind::unreachable;
            _setSubscriptionProblem({kind, result.message.value_or(QString())});
            co_return;
        }
        case SubStatus::active: _takeSubscription(result); break;
        }
    }

    // Read after the fetch: a rebuilt catalogue has moved the selection to its first entry.
    const ServerNode server = _selectedServer;
    _chain = protocol_chain::candidatesFor(_engine, server, {_vlessLink, _awgLink, _hysteriaLink});
    if (_chain.isEmpty()) {
        _setLastError({ConnectionError::Kind::noLink,
                       textForm(_engine) + QStringLiteral(" (vless=") + presence(_vlessLink) +
                           QStringLiteral(" awg=") + presence(_awgLink) + QStringLiteral(" hy2=") +
                           presence(_hysteriaLink) + QStringLiteral(" selected=") +
                           presence(server.vlessLink()) + QStringLiteral(")")});
        _wanted = false;
        _setStatus(VpnStatus::disconnected);
        co_return;
    }
    _chainServer = server;
    _carrier = _firstCarrier();
    co_await _establish(attempt);
}

// One try through the chain's current candidate: the previous engine stops (the guard
// holding), then the new one starts.
QCoro::Task<> VpnController::_establish(Generation::Token attempt)
{
    const protocol_chain::Candidate candidate = _chain.at(_carrier);
    const QString &link = candidate.link;
    TunnelExit exit = _exitFor(_chainServer, link);
    exit.carrier = candidate.family;
    _tunnelShared = exit.server.id() != _chainServer.id();
    _tunnelEndpoint = linkEndpoint(link);
    _setTunnelExit(exit);

    // Stop the previous tunnel, but wait for it 3 s at most; the stop itself runs on.
    co_await boundedWait(*_clock, _runner->stop(), 3s);
    if (!attempt.current())
        co_return;
    co_await _clock->sleep(300ms);
    if (!attempt.current())
        co_return;

    // The one reading of a link that --print-config shares; the runner reads it again for
    // itself.
    const std::optional<LinkDocument> read = LinkDocument::read(link);
    if (!read) {
        const ConnectionError unreadable =
            candidate.family == LinkFamily::awg
                ? ConnectionError{ConnectionError::Kind::awgUnreadable, {}}
                : ConnectionError{ConnectionError::Kind::linkUnreadable, link.left(12)};
        // No other try reads it better: the link itself is at fault.
        _failedToStart(unreadable, false, false);
        co_return;
    }
    const TaskScope::Liveness alive = _tasks.alive();
    // Every document but the AWG family's, whose endpoint the runner resolves first.
    if (candidate.family != LinkFamily::awg)
        _configJson = read->unresolvedDocument();
    // The engine that takes the link: a SPEED connect that fell back to VLESS runs BUNKER's.
    const EngineType engine =
        candidate.family == LinkFamily::vless ? EngineType::bunkerVless : EngineType::speedAwg;
    // Named first: g++ 12 destroys a braced temporary inside a co_await twice.
    EngineRequest request{engine, link, EngineNote{engine, exit.server, _tunnelEndpoint}.text(), _reachable};
    const EngineOutcome failure = co_await _runner->start(std::move(request));
    if (!alive)
        co_return;
    if (failure) {
        if (attempt.current())
            _failedToStart(ConnectionError::ofEngine(*failure), _canRetry(*failure), false);
        co_return;
    }
    // No attempt check here: the start guard belongs to this attempt, and its end checks it.
    _launchedAttempt = attempt;
}

TunnelExit VpnController::_exitFor(const ServerNode &server, const QString &link) const
{
    const bool location = !server.isPlaceholder();
    if (location &&
        (_engine == EngineType::bunkerVless || link == server.awgLink() || link == server.vlessLink()))
        return TunnelExit{server};
    // The shared node is named by the entry whose own link it is, else by the link's remark.
    const auto owner = std::find_if(_servers.cbegin(), _servers.cend(), [&link](const ServerNode &entry) {
        return entry.awgLink() == link || entry.vlessLink() == link;
    });
    // A location without an AWG link of its own says so; one that fell back to the shared
    // Hysteria2 node names it as the carrier instead.
    const QString notice =
        server.awgLink() || !location
            ? QString()
            : FailureWording::of(ConnectionError{ConnectionError::Kind::sharedExit, server.name()})
                  .sentence();
    if (owner != _servers.cend())
        return TunnelExit{*owner, true, notice};
    const std::optional<QString> endpoint = linkEndpoint(link);
    const qsizetype remark = link.indexOf(u'#');
    QString name =
        remark >= 0 ? QUrl::fromPercentEncoding(link.mid(remark + 1).toUtf8()).trimmed() : QString();
    if (name.isEmpty())
        name = endpoint ? endpoint->section(u':', 0, -2) : QStringLiteral("общий узел");
    const ServerNode shared(QStringLiteral("shared"), QString(), name.left(200), QString(), server.tier(),
                            Latency(), std::nullopt, std::nullopt, std::nullopt);
    return TunnelExit{shared, true, notice};
}

// The runner's text first; on BUNKER the end of sing-box's log then takes its place, and
// the time-out is reported with the whole log.
void VpnController::_handleStartTimeout(const EngineFailure &failure)
{
    if (!_launchedAttempt.current() || _status != VpnStatus::connecting)
        return;
    _setLastError(ConnectionError::ofEngine(failure));
    if (_engine == EngineType::bunkerVless) {
        const QString &log = failure.detail;
        const QString trimmed = log.trimmed();
        if (!trimmed.isEmpty())
            _setLastError({ConnectionError::Kind::startTimeout, trimmed.right(500)});
        ReportFields fields{{QStringLiteral("state"), QStringLiteral("timeout")},
                            {QStringLiteral("engine"), bareName(_engine)},
                            {QStringLiteral("server"),
                             _selectedServer.id() + QStringLiteral(" / ") + _selectedServer.name()}};
        if (_configJson)
            fields.append({QStringLiteral("config_json"), *_configJson});
        fields.append({QStringLiteral("native_log"), log.right(12000)});
        _sendReport(std::move(fields));
    }
    // A protocol that never came up: the next one, or the same after a wait.
    _failedToStart(_lastError, true, true);
}

QCoro::Task<> VpnController::disconnect()
{
    const Generation::Token attempt = _connectAttempt.next();
    const TaskScope::Liveness alive = _tasks.alive();
    _setStatus(VpnStatus::disconnecting);
    // Also the stop of a recovery's tunnel: nothing brings it back any more.
    _wanted = false;
    _userStopped = true;
    _endRecovery();

    co_await _runner->stopProtecting();
    if (!alive)
        co_return;
    emit tunnelClosing();
    co_await _clock->sleep(860ms);
    if (!alive)
        co_return;
    // A sign-out raises the attempt too, but takes nothing over: while the status is
    // still disconnecting no newer command has claimed it, and nothing else would
    // ever end it (toggle ignores disconnecting), so the disconnect still finishes.
    if (!attempt.current() && _status != VpnStatus::disconnecting)
        co_return;
    _setStatus(VpnStatus::disconnected);
    emit tunnelClosed();
}
