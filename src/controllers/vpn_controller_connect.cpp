// The connect and disconnect sequences and what the runner's 25 s start guard ends.
#include "controllers/vpn_controller.h"

#include "controllers/engine_note.h"
#include "links/link_scheme.h"
#include "platform/haptics.h"
#include "services/link_document.h"
#include "support/bounded_wait.h"
#include "support/curves.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace {
QString presence(const std::optional<QString> &value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

void VpnController::_failConnect()
{
    _status = VpnStatus::disconnected;
    _stopPulse();
    _notifyListeners();
}

QCoro::Task<> VpnController::connect()
{
    QPointer<VpnController> self(this);
    _haptics->medium();
    const int attempt = ++_connectAttempt;
    _adoptedServerId.reset();
    _shutdown->setValue(0.0);
    _subExpired = false;
    _lastError.reset();
    _status = VpnStatus::connecting;
    _notifyListeners();
    _pulse->repeatBackAndForth();

    auto superseded = [&] { return !self || _disposed || _connectAttempt != attempt; };

    if (_token && !_vlessLink && !_awgLink && !_hysteriaLink) {
        const SubResult result = co_await _fetchLinks(*_token);
        if (superseded())
            co_return;
        switch (result.status) {
        case SubStatus::expired:
            _status = VpnStatus::disconnected;
            _subExpired = true;
            _stopPulse();
            _notifyListeners();
            co_return;
        case SubStatus::networkError: _failConnect(); co_return;
        case SubStatus::active:
            _vlessLink = result.vlessLink;
            _awgLink = result.awgLink;
            _hysteriaLink = result.hysteriaLink;
            if (!result.links.isEmpty())
                _buildServersFromLinks(result.links);
            break;
        case SubStatus::invalid: break;
        }
    }

    // Read after the fetch: a rebuilt catalogue has moved the selection to its first entry.
    const ServerNode server = _selectedServer;
    std::optional<QString> link;
    if (_engine == EngineType::bunkerVless) {
        link = server.vlessLink() ? server.vlessLink() : _vlessLink;
    } else {
        link = server.awgLink() ? server.awgLink() : (_awgLink ? _awgLink : _hysteriaLink);
        if (link && !server.awgLink()) {
            _lastError = QStringLiteral("SPEED: нет отдельного AWG для \"") + server.name() +
                         QStringLiteral("\". Выход через общий узел подписки.");
            _notifyListeners();
        }
    }
    if (!link) {
        _lastError = QStringLiteral("No VPN link for engine ") + textForm(_engine) +
                     QStringLiteral(" (vless=") + presence(_vlessLink) + QStringLiteral(" awg=") +
                     presence(_awgLink) + QStringLiteral(" hy2=") + presence(_hysteriaLink) +
                     QStringLiteral(" selected=") + presence(server.vlessLink()) + QStringLiteral(")");
        _failConnect();
        co_return;
    }

    // Stop the previous tunnel, but wait for it 3 s at most; the stop itself runs on.
    co_await boundedWait(*_clock, _platform->disconnect(), 3s);
    if (superseded())
        co_return;
    co_await _clock->sleep(300ms);
    if (superseded())
        co_return;

    _platform->setLaunchNote(EngineNote{_engine, server}.text());
    // The one reading of a link that --print-config shares.
    const std::optional<LinkDocument> read = LinkDocument::read(*link);
    if (!read) {
        _lastError = familyOf(*link) == LinkFamily::awg
                         ? QStringLiteral("Could not decode AWG conf from link")
                         : QStringLiteral("SingBoxConfig.fromUri returned null for ") + link->left(12) +
                               QStringLiteral("...");
        _failConnect();
        co_return;
    }
    RunnerResult failure;
    if (read->kind == LinkDocument::Kind::awgConfiguration) {
        failure = co_await _platform->connectAwg(read->text);
    } else {
        _configJson = read->text;
        failure = co_await _platform->connectVless(read->text);
    }
    if (!self || _disposed)
        co_return;
    if (failure) {
        _lastError = failure->kind == RunnerFailure::Kind::other
                         ? QStringLiteral("connect error: ") + failure->text()
                         : failure->text();
        _failConnect();
        co_return;
    }
    // No attempt check here: the start guard belongs to this attempt, and its end checks it.
    _launchedAttempt = attempt;
}

// Comes before the time-out's "error:" event, whose text then replaces the one set here.
void VpnController::_handleStartTimeout(const QString &log)
{
    if (_disposed || _connectAttempt != _launchedAttempt || _status != VpnStatus::connecting)
        return;
    _status = VpnStatus::disconnected;
    _stopPulse();
    _notifyListeners();
    if (_engine != EngineType::bunkerVless)
        return;

    const QString trimmed = log.trimmed();
    if (!trimmed.isEmpty()) {
        _lastError = QStringLiteral("timeout (25s)\n") + trimmed.right(500);
        _notifyListeners();
    }
    ReportFields fields{
        {QStringLiteral("state"), QStringLiteral("timeout")},
        {QStringLiteral("engine"), bareName(_engine)},
        {QStringLiteral("server"), _selectedServer.id() + QStringLiteral(" / ") + _selectedServer.name()}};
    if (_configJson)
        fields.append({QStringLiteral("config_json"), *_configJson});
    fields.append({QStringLiteral("native_log"), log.right(12000)});
    _sendReport(std::move(fields));
}

QCoro::Task<> VpnController::disconnect()
{
    QPointer<VpnController> self(this);
    _haptics->medium();
    const int attempt = ++_connectAttempt;
    _status = VpnStatus::disconnecting;
    _notifyListeners();
    if (!_pulse->isAnimating())
        _pulse->repeatBackAndForth();

    const bool stopped = co_await _stopRunnerSwallowingKnownFailures();
    if (!self || _disposed || !stopped)
        co_return;
    co_await _shutdown->forward(0.0);
    if (!self || _disposed)
        co_return;
    // A sign-out raises the attempt too, but takes nothing over: while the status is
    // still disconnecting no newer command has claimed it, and nothing else would
    // ever end it (toggle ignores disconnecting), so the disconnect still finishes.
    if (_connectAttempt != attempt && _status != VpnStatus::disconnecting)
        co_return;
    _status = VpnStatus::disconnected;
    _stopPulse();
    _ripple->setValue(0.0);
    _notifyListeners();
    co_await _shutdown->animateTo(0.0, 460ms, curves::easeOut());
    if (!self || _disposed || _connectAttempt != attempt)
        co_return;
    _shutdown->setValue(0.0);
}
