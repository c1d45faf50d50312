// One latency sweep over 500 entries that all answer on loopback at once: how long
// it takes, and the longest time the event loop went without a turn while it ran.
// A frame is 16 ms; the sweep must never hold the loop that long. The processor-time
// figure is the one that counts: on a busy machine the wall-time gap also holds the
// time other programs had the processor.
#include "controllers/latency_prober.h"
#include "support/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

constexpr int entries = 500;

// Accepts every connection and drops it at once, on a thread of its own so that
// the measured loop carries only the probes.
class DroppingListener {
public:
    DroppingListener() : _server(new QTcpServer)
    {
        _server->setListenBacklogSize(entries * 2);
        _server->listen(QHostAddress::LocalHost);
        _port = _server->serverPort();
        QObject::connect(_server, &QTcpServer::newConnection, _server, [server = _server] {
            while (QTcpSocket *peer = server->nextPendingConnection())
                peer->deleteLater();
        });
        _server->moveToThread(&_thread);
        QObject::connect(&_thread, &QThread::finished, _server, &QObject::deleteLater);
        _thread.start();
    }
    ~DroppingListener()
    {
        _thread.quit();
        _thread.wait();
    }
    quint16 port() const { return _port; }

private:
    QThread _thread;
    QTcpServer *_server;
    quint16 _port = 0;
};

// Processor time of this thread alone: the listener's thread and other programs on
// the machine do not count. (Windows gets wall time here.)
double threadCpuMs()
{
#ifdef _WIN32
    static const QElapsedTimer wall = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return double(wall.nsecsElapsed()) / 1e6;
#else
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
#endif
}

// Ticks every millisecond and keeps the longest gap between two turns of the loop,
// in wall time and in processor time (the machine may be busy with other work: the
// processor time is what this process itself held the loop for).
class StallMeter {
public:
    StallMeter()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] { tick(); });
        _clock.start();
        _lastCpu = threadCpuMs();
        _timer.start();
    }
    void finish() { tick(); }
    double longestWallMs() const { return double(_longestWall); }
    double longestCpuMs() const { return _longestCpu; }

private:
    void tick()
    {
        const qint64 now = _clock.elapsed();
        const double cpu = threadCpuMs();
        _longestWall = std::max(_longestWall, now - _lastWall);
        _longestCpu = std::max(_longestCpu, cpu - _lastCpu);
        _lastWall = now;
        _lastCpu = cpu;
    }
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _lastWall = 0;
    qint64 _longestWall = 0;
    double _lastCpu = 0;
    double _longestCpu = 0;
};

void BM_SweepOverLoopbackEntries(benchmark::State &state)
{
    SystemClock clock;
    DroppingListener listener;
    QList<ServerNode> catalogue;
    for (int i = 0; i < entries; ++i) {
        catalogue.append(ServerNode(
            QStringLiteral("sub-%1").arg(i), QStringLiteral("TST"), QStringLiteral("Node %1").arg(i),
            QStringLiteral("Testland"), ServerTier::main, Latency::unanswered(),
            QStringLiteral("vless://id@127.0.0.1:%1?type=tcp#Node").arg(listener.port()), std::nullopt,
            std::nullopt));
    }
    LatencyProber prober(clock, [&catalogue] { return catalogue; });
    QHash<QString, ProbeResult> swept;
    QObject::connect(&prober, &LatencyProber::sweepFinished,
                     [&swept](const QHash<QString, ProbeResult> &results) { swept = results; });

    double longestWall = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        swept.clear();
        StallMeter meter;
        QCoro::waitFor(prober.sweep());
        meter.finish();
        longestWall = std::max(longestWall, meter.longestWallMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        const bool allMeasured = swept.size() == entries &&
                                 std::all_of(swept.cbegin(), swept.cend(), [](const ProbeResult &result) {
                                     return result.latency.isMeasured();
                                 });
        if (!allMeasured) {
            state.SkipWithError("an entry was not measured");
            break;
        }
    }
    state.counters["entries"] = entries;
    state.counters["longest_stall_wall_ms"] = longestWall;
    state.counters["longest_stall_cpu_ms"] = longestCpu;
    if (longestCpu >= 16.0)
        state.SkipWithError("the sweep held the event loop for a frame or longer");
}

} // namespace

BENCHMARK(BM_SweepOverLoopbackEntries)->Unit(benchmark::kMillisecond)->UseRealTime();
