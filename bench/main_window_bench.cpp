// One whole frame of the main window while connected and breathing: every widget
// of the main screen, the aurora backdrop and the orb, painted into an image the
// size of the window, with the caches the widgets keep between frames.
#include "screen_harness.h"
#include "screens/main_screen.h"

#include <QImage>
#include <QTest>
#include <benchmark/benchmark.h>

using namespace std::chrono_literals;

namespace {

void mainWindowFrame(benchmark::State &state)
{
    ScreenHarness harness;
    harness.pages->replaceAll(new MainScreen(*harness.context));
    harness.window.show();
    if (!QTest::qWaitForWindowExposed(&harness.window)) {
        state.SkipWithError("the window was never shown");
        return;
    }
    harness.core.send(QStringLiteral("connected"));
    harness.settle(1500ms); // the breath half way in
    QImage frame(harness.window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        harness.window.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

} // namespace

BENCHMARK(mainWindowFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
