// One whole frame of the main window while connected and breathing: every widget
// of the main screen, the aurora backdrop and the orb, painted into an image the
// size of the window, with the caches the widgets keep between frames, at a
// device pixel ratio of 1 and of 1.5 (a 150 % display).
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
    const qreal ratio = double(state.range(0)) / 100.0;
    QImage frame(harness.window.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        harness.window.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

} // namespace

BENCHMARK(mainWindowFrame)
    ->ArgName("scale")
    ->Arg(100)
    ->Arg(150)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);
