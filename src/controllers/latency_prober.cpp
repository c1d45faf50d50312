#include "controllers/latency_prober.h"

#include "links/link_scheme.h"
#include "links/proxy_link.h"
#include "links/wireguard_conf.h"
#include "support/clock.h"
#include "support/concurrency_limit.h"
#include "support/loop_turn.h"
#include "support/when_all.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <coroutine>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr auto sweepStartDelay = 2s;
constexpr auto sweepPause = 10s; // counted from the end of the previous sweep
constexpr auto connectTimeout = 3s;
// Starting a probe costs tens of microseconds; a long catalogue is started in slices
// so that the loop keeps its frames.
constexpr qsizetype probesPerLoopTurn = 16;
// Each probe holds a socket for up to 3 s: a sweep over thousands of unreachable
// locations keeps no more than this many open, and starts the rest as others end.
constexpr int probesInFlight = 256;

// The end of one connect attempt, settled once by whichever comes first: the
// connection, a socket error or the time-out. The probe is resumed from the event
// loop, never from inside a signal of the socket it is about to delete.
struct ConnectOutcome {
    QElapsedTimer stopwatch;
    std::optional<int> elapsedMs;
    bool settled = false;
    std::coroutine_handle<> waiter;

    void settle(std::optional<int> ms)
    {
        if (settled)
            return;
        settled = true;
        elapsedMs = ms;
        if (waiter)
            resumeOnNextLoopTurn(waiter);
    }
};

// A plain pointer, kept alive by the probe's frame (see support/when_all.h).
struct ConnectAwaiter {
    ConnectOutcome *outcome;
    bool await_ready() const noexcept { return outcome->settled; }
    void await_suspend(std::coroutine_handle<> handle) { outcome->waiter = handle; }
    std::optional<int> await_resume() const noexcept { return outcome->elapsedMs; }
};

} // namespace

LatencyProber::LatencyProber(Clock &clock, std::function<QList<ServerNode>()> catalogue, Measure measure,
                             QObject *parent)
    : QObject(parent),
      _clock(clock),
      _catalogue(std::move(catalogue)),
      _measure(std::move(measure)),
      _inFlight(std::make_shared<ConcurrencyLimit>(probesInFlight))
{
    if (!_measure)
        _measure = [this](QString host, int port) { return measurePing(host, port); };
}

void LatencyProber::start() { TaskScope::launch(_doPingLoop(_pingGeneration.next())); }

void LatencyProber::stop() { _pingGeneration.next(); }

QCoro::Task<> LatencyProber::sweep() { return _measureAllServers(_pingGeneration.newest()); }

QCoro::Task<> LatencyProber::_doPingLoop(Generation::Token loop)
{
    co_await _clock.sleep(sweepStartDelay);
    while (loop.current()) {
        try {
            co_await _measureAllServers(loop);
        } catch (...) {
            // A sweep that failed changes nothing; the next one runs on time.
        }
        if (!loop.current())
            co_return;
        co_await _clock.sleep(sweepPause);
    }
}

QCoro::Task<> LatencyProber::_measureAllServers(Generation::Token loop)
{
    const QList<ServerNode> snapshot = _catalogue();
    std::vector<QCoro::Task<ProbeResult>> probes;
    probes.reserve(std::size_t(snapshot.size()));
    for (qsizetype index = 0; index < snapshot.size(); ++index) {
        if (index > 0 && index % probesPerLoopTurn == 0) {
            co_await nextLoopTurn();
            if (!loop.current())
                co_return; // the probes already started end on their own
        }
        const ServerNode &entry = snapshot[index];
        // Nothing to reach: nothing is measured, and nothing is said of it.
        if (const std::optional<Endpoint> endpoint = extractEndpoint(entry.vlessLink()))
            probes.push_back(_probe(entry.id(), entry.vlessLink(), *endpoint, loop));
    }
    const QList<ProbeResult> results = co_await whenAll(std::move(probes));
    if (!loop.current())
        co_return;

    QHash<QString, ProbeResult> sweepTable; // the later entry of a shared id wins
    for (const ProbeResult &result : results)
        sweepTable.insert(result.id, result);
    emit sweepFinished(sweepTable);
}

QCoro::Task<ProbeResult> LatencyProber::_probe(QString id, std::optional<QString> link, Endpoint endpoint,
                                               Generation::Token loop)
{
    const std::shared_ptr<ConcurrencyLimit> limit = _inFlight;
    co_await limit->acquire();
    std::optional<int> ms;
    // A probe that waited past the end of its sweep measures nothing.
    if (loop.current()) {
        try {
            ms = co_await _measure(endpoint.host, endpoint.port);
        } catch (...) {
            // A measurement that failed is a connection that was not made.
        }
    }
    limit->release();
    co_return ProbeResult{std::move(id), std::move(link), Latency::ofProbe(ms)};
}

QCoro::Task<std::optional<int>> LatencyProber::measurePing(QString host, int port)
{
    auto outcome = std::make_shared<ConnectOutcome>();
    // Owned by this probe and freed when it ends, which the time-out bounds.
    const auto socket = std::make_unique<QTcpSocket>();
    QTcpSocket *raw = socket.get();
    raw->setProxy(QNetworkProxy::NoProxy); // the time to the server itself
    QObject::connect(raw, &QTcpSocket::connected, raw,
                     [outcome] { outcome->settle(int(outcome->stopwatch.elapsed())); });
    QObject::connect(raw, &QAbstractSocket::errorOccurred, raw, [outcome] { outcome->settle(std::nullopt); });
    _clock.singleShot(connectTimeout, raw, [outcome, raw] {
        outcome->settle(std::nullopt);
        raw->abort();
    });
    outcome->stopwatch.start(); // the name lookup counts too
    raw->connectToHost(host, quint16(port));
    const std::optional<int> ms = co_await ConnectAwaiter{outcome.get()};
    socket->abort(); // closed at once, nothing sent
    co_return ms;
}

std::optional<LatencyProber::Endpoint> LatencyProber::extractEndpoint(const std::optional<QString> &link)
{
    if (!link || link->isEmpty())
        return std::nullopt;
    if (familyOf(*link) == LinkFamily::awg)
        return endpointFromAwgLink(*link);
    // Read as an "https" address: user info is not the host, 443 when no port is named.
    const std::optional<ProxyLink> uri = ProxyLink::read(*link);
    if (!uri || uri->host.isEmpty() || uri->port == 0 || uri->port > 65535)
        return std::nullopt;
    return Endpoint{uri->host, int(uri->port)};
}

std::optional<LatencyProber::Endpoint> LatencyProber::endpointFromAwgLink(const QString &link)
{
    const std::optional<QString> conf = decodeWireGuardPayload(link, Base64Padding::added);
    const std::optional<QString> value = conf ? WireGuardConf::firstEndpointValue(*conf) : std::nullopt;
    const std::optional<WireGuardEndpoint> endpoint = value ? WireGuardEndpoint::split(*value) : std::nullopt;
    if (!endpoint)
        return std::nullopt;
    const QString host = QString(endpoint->host).remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    if (host.isEmpty())
        return std::nullopt;
    // Probes reach the server's TLS port, whatever port the WireGuard endpoint names.
    return Endpoint{host, 443};
}
