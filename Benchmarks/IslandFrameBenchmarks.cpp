#include "GuiApplication.hpp"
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

MediaPlaybackSnapshot track() {
    return MediaPlaybackSnapshot::make({.isActive = true,
                                        .isPlaying = true,
                                        .title = "晴天 · Sunny Day",
                                        .artist = "周杰伦",
                                        .album = "",
                                        .progress = 0.4,
                                        .elapsedSeconds = 0,
                                        .durationSeconds = 269,
                                        .audioQualityBadge = "",
                                        .accentColor = IslandRGBColor::make(0.98, 0.42, 0.3),
                                        .secondaryColor = IslandRGBColor::make(0.62, 0.24, 0.86),
                                        .sourceAppName = "",
                                        .sourceBundleID = std::nullopt,
                                        .isDemoMode = false,
                                        .demoTrackIndex = 0});
}

// One whole frame of the settled island into the panel's canvas, as the window repaints it.
void paintFrames(benchmark::State& state, const std::function<void(IslandStore&)>& setUp) {
    benchmarks::ensureGuiApplication();
    SimulatedPlatform platform;
    auto store = platform.makeStore();
    setUp(*store);
    store->recomputeState();
    FrameDriver frames(platform.scheduler);
    DynamicIslandRootView view(*store, frames);
    for (int i = 0; i < 600 && frames.isTicking(); ++i) {
        platform.scheduler.advance(FrameDriver::frameInterval);
    }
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
    paintFrames(state, [](IslandStore& store) { store.setMedia(track()); });
}
BENCHMARK(BM_IslandFrameCompactMedia)->Unit(benchmark::kMicrosecond);

void BM_IslandFrameSplit(benchmark::State& state) {
    paintFrames(state, [](IslandStore& store) {
        store.setMedia(track());
        store.setTimer(TimerSnapshot::make(true, true, 1500, 754, "番茄专注"));
    });
}
BENCHMARK(BM_IslandFrameSplit)->Unit(benchmark::kMicrosecond);

void BM_IslandFrameExpanded(benchmark::State& state) {
    paintFrames(state, [](IslandStore& store) {
        store.setMedia(track());
        store.setIsExpanded(true);
    });
}
BENCHMARK(BM_IslandFrameExpanded)->Unit(benchmark::kMicrosecond);

} // namespace
