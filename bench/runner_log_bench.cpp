// Appending sing-box's output to the runner's log once it is full: every line
// past 60 000 characters may cut it, and most appends must copy nothing.
#include "engine/engine_log.h"

#include <benchmark/benchmark.h>

namespace {

void appendPastTheCap(benchmark::State &state)
{
    EngineLog log;
    const QString line =
        QStringLiteral("INFO [1234567890 12ms] outbound/vless[proxy]: outbound connection to "
                       "203.0.113.7:443 via inbound/tun[tun-in]");
    while (log.text().size() < 59'000)
        log.append(line);
    for (auto _ : state)
        log.append(line);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(appendPastTheCap)->Unit(benchmark::kNanosecond);
