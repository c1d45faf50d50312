// The server list with a long catalogue and a location with a huge name, as a
// hostile subscription can send them: opening the list, one second of it standing
// open (the dots breathe, nothing else moves), scrolling it, and the main screen
// and the list with a 7 MB name. Each runs in a whole window on the offscreen
// platform, painted through the window's own backing store.
#include "screen_harness.h"

#include "controllers/vpn_controller.h"
#include "screens/main_screen.h"
#include "screens/server_selection_screen.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTest>
#include <benchmark/benchmark.h>
#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#endif

using namespace std::chrono_literals;

namespace {

QList<ParsedLink> catalogue(int count, const QString &firstName = {})
{
    QList<ParsedLink> links;
    links.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString name = i == 0 && !firstName.isEmpty() ? firstName : QStringLiteral("Place %1").arg(i);
        links.append({name, QStringLiteral("vless://id@203.0.113.7:443?security=tls#Place%20%1").arg(i)});
    }
    return links;
}

// The process's peak resident memory so far (run one benchmark alone to read it for that one).
double peakMegabytes()
{
#if __has_include(<sys/resource.h>)
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
#else
    return 0.0; // not measured on this system
#endif
}

struct Window {
    ScreenHarness h;

    explicit Window(const QList<ParsedLink> &links)
    {
        h.controller().initWithToken(QStringLiteral("key"), links.first().link, std::nullopt, std::nullopt,
                                     links);
        h.show();
    }

    ServerSelectionScreen *openList()
    {
        auto *screen = new ServerSelectionScreen(*h.context);
        h.pages->replaceAll(screen);
        h.settle(500ms);
        return screen;
    }
};

void openList(benchmark::State &state)
{
    Window window(catalogue(int(state.range(0))));
    for (auto _ : state) {
        window.openList();
        QCoreApplication::processEvents();
    }
    state.counters["peak_MB"] = peakMegabytes();
}

// One second of the open list standing still: what it costs is the dots alone.
void listStandingOpen(benchmark::State &state)
{
    Window window(catalogue(int(state.range(0))));
    window.openList();
    window.h.settle(1500ms);
    for (auto _ : state)
        window.h.clock().advance(1000ms);
}

void scrollList(benchmark::State &state)
{
    Window window(catalogue(int(state.range(0))));
    QScrollBar *bar = window.openList()->findChild<QAbstractScrollArea *>()->verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        bar->setValue((++step * 41) % std::max(1, bar->maximum()));
        QCoreApplication::processEvents();
        window.h.clock().advance(16ms);
    }
}

QString hugeName() { return QString(7 * 1024 * 1024, QLatin1Char('W')); }

void hugeNameOnTheMainScreen(benchmark::State &state)
{
    Window window(catalogue(3, hugeName()));
    window.h.pages->replaceAll(new MainScreen(*window.h.context));
    window.h.settle();
    for (auto _ : state) {
        window.h.core.send(QStringLiteral("connecting"));
        window.h.core.send(QStringLiteral("connected"));
        window.h.clock().advance(500ms);
        window.h.core.send(QStringLiteral("disconnected"));
        window.h.clock().advance(500ms);
    }
}

void hugeNameInTheList(benchmark::State &state)
{
    Window window(catalogue(3, hugeName()));
    for (auto _ : state) {
        window.openList();
        window.h.clock().advance(1000ms);
    }
}

} // namespace

BENCHMARK(openList)->Arg(100)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(
    benchmark::kMillisecond);
BENCHMARK(listStandingOpen)
    ->Arg(100)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(scrollList)->Arg(10000)->Iterations(60)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(hugeNameOnTheMainScreen)->Iterations(2)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(hugeNameInTheList)->Iterations(2)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
