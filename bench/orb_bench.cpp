// The cost of one animation frame of the main screen's moving parts, painted
// into an image like the window's backing store at a pixel ratio of 1, with the
// layer cache the widgets keep between frames.
#include "widgets/aurora_painter.h"
#include "widgets/connection_orb.h"
#include "widgets/layer_cache.h"
#include "widgets/orb_painter.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

void paintFrames(benchmark::State &state, QSize size, auto paintFrame)
{
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        paintFrame(painter);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

// The busiest frames: connected with the ripple under way, and connecting with
// the arc and the scan line.
void BM_OrbFrame(benchmark::State &state)
{
    const OrbPainter orb{
        .status = state.range(0) ? VpnStatus::connected : VpnStatus::connecting,
        .pulse = 0.6,
        .ripple = 0.5,
        .shutdown = 0.0,
        .engine = EngineType::speedAwg,
    };
    const int edge = ConnectionOrb::side + 2 * ConnectionOrb::overflow;
    const QRectF square(ConnectionOrb::overflow, ConnectionOrb::overflow, ConnectionOrb::side,
                        ConnectionOrb::side);
    LayerCache cache;
    paintFrames(state, QSize(edge, edge), [&](QPainter &painter) { orb.paint(painter, square, &cache); });
}
BENCHMARK(BM_OrbFrame)
    ->ArgName("connected")
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// Connected draws the two largest glows; at 420 × 780 they cover the whole window.
void BM_AuroraFrame(benchmark::State &state)
{
    const AuroraPainter aurora{.status = VpnStatus::connected, .pulse = 0.6, .engine = EngineType::speedAwg};
    const QSize window(420, 780);
    LayerCache cache;
    paintFrames(state, window,
                [&](QPainter &painter) { aurora.paint(painter, QRectF(QPointF(), window), &cache); });
}
BENCHMARK(BM_AuroraFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

} // namespace
