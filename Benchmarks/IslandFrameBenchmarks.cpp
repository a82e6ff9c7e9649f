#include "GuiApplication.hpp"
#include "IslandScenes.hpp"
#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Platform/Simulated/SimulatedPlatform.hpp"
#include "Quillmere/Views/DynamicIslandRootView.hpp"
#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <functional>

using namespace quillmere;

namespace {

// One whole frame of the settled island into the panel's canvas, as the window repaints it.
void paintFrames(benchmark::State& state, const std::function<void(IslandStore&)>& setUp) {
    benchmarks::ensureGuiApplication();
    SimulatedPlatform platform;
    auto store = platform.makeStore();
    setUp(*store);
    store->recomputeState();
    FrameDriver frames(platform.scheduler);
    DynamicIslandRootView view(*store, frames);
    benchmarks::settleFrames(platform.scheduler, frames);
    QImage image(static_cast<int>(DynamicIslandRootView::canvasWidth),
                 static_cast<int>(DynamicIslandRootView::canvasHeight), QImage::Format_ARGB32_Premultiplied);
    HitRegions hits;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        hits.clear();
        PaintContext context{painter, &hits, 1};
        view.paint(context,
                   QRectF(0, 0, DynamicIslandRootView::canvasWidth, DynamicIslandRootView::canvasHeight));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_IslandFrameCompactMedia(benchmark::State& state) {
    paintFrames(state, [](IslandStore& store) { store.setMedia(benchmarks::playingTrack()); });
}
BENCHMARK(BM_IslandFrameCompactMedia)->Unit(benchmark::kMicrosecond);

void BM_IslandFrameSplit(benchmark::State& state) {
    paintFrames(state, [](IslandStore& store) {
        store.setMedia(benchmarks::playingTrack());
        store.setTimer(TimerSnapshot::make(true, true, 1500, 754, "番茄专注"));
    });
}
BENCHMARK(BM_IslandFrameSplit)->Unit(benchmark::kMicrosecond);

void BM_IslandFrameExpanded(benchmark::State& state) {
    paintFrames(state, [](IslandStore& store) {
        store.setMedia(benchmarks::playingTrack());
        store.setIsExpanded(true);
    });
}
BENCHMARK(BM_IslandFrameExpanded)->Unit(benchmark::kMicrosecond);

} // namespace
