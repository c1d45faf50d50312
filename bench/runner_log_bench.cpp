// Appending sing-box's output to the runner's log once it is full: every line
// past 60 000 characters may cut it, and most appends must copy nothing.
#include "services/vpn_platform_windows.h"
#include "still_clock.h"

#include <benchmark/benchmark.h>

struct VpnPlatformWindowsTestAccess {
    static void appendLog(VpnPlatformWindows &runner, const QString &line) { runner._appendLog(line); }
    static qsizetype logSize(const VpnPlatformWindows &runner) { return runner._log.size(); }
};

namespace {

void appendPastTheCap(benchmark::State &state)
{
    StillClock clock;
    VpnPlatformWindows runner(clock, QStringLiteral("."));
    const QString line =
        QStringLiteral("INFO [1234567890 12ms] outbound/vless[proxy]: outbound connection to "
                       "203.0.113.7:443 via inbound/tun[tun-in]");
    while (VpnPlatformWindowsTestAccess::logSize(runner) < 59'000)
        VpnPlatformWindowsTestAccess::appendLog(runner, line);
    for (auto _ : state)
        VpnPlatformWindowsTestAccess::appendLog(runner, line);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(appendPastTheCap)->Unit(benchmark::kNanosecond);
