#include "GuiApplication.hpp"
#include "Quillmere/Platform/Simulated/ManualScheduler.hpp"
#include "Quillmere/Views/IslandGlassControls.hpp"
#include "Quillmere/Views/Kit/Effects.hpp"
#include "Quillmere/Views/Kit/Shapes.hpp"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

using namespace quillmere;

namespace {

// The compact pill's drop shadow, blurred at 2x as on a high-density display.
const QPainterPath& pillShape() {
    static const QPainterPath shape = capsule(QRectF(0, 0, 212, 37));
    return shape;
}

} // namespace

// The pill's shadow at a size the cache has not seen (every frame while the island changes
// shape): rasterise, blur three times each way, colour, draw into a 2x frame.
static void BM_ShadowCacheMiss(benchmark::State& state) {
    BlurCache cache;
    QImage image(880 * 2, 120 * 2, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        cache.clear();
        QPainter painter(&image);
        painter.scale(2, 2);
        drawShadow(painter, pillShape().translated(334, 20), {QColor(0, 0, 0, 77), 10, {0, 5}}, cache);
    }
}
BENCHMARK(BM_ShadowCacheMiss)->Unit(benchmark::kMicrosecond);

// The same shadow on every later frame: find the sprite and draw it.
static void BM_ShadowCacheHit(benchmark::State& state) {
    BlurCache cache;
    QImage image(880 * 2, 120 * 2, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.scale(2, 2);
        drawShadow(painter, pillShape().translated(334, 20), {QColor(0, 0, 0, 77), 10, {0, 5}}, cache);
    }
}
BENCHMARK(BM_ShadowCacheHit)->Unit(benchmark::kMicrosecond);

// A privacy dot's glow, small and sharp: blurred at the full 2x.
static void BM_GlowCacheMiss(benchmark::State& state) {
    BlurCache cache;
    const QPainterPath dot = circle(QRectF(0, 0, 6.5, 6.5));
    for (auto _ : state) {
        cache.clear();
        benchmark::DoNotOptimize(&cache.sprite(dot, 3, QColor(48, 209, 89, 204), 2));
    }
}
BENCHMARK(BM_GlowCacheMiss)->Unit(benchmark::kMicrosecond);

static void BM_GlowCacheHit(benchmark::State& state) {
    BlurCache cache;
    const QPainterPath dot = circle(QRectF(0, 0, 6.5, 6.5));
    cache.sprite(dot, 3, QColor(48, 209, 89, 204), 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(&cache.sprite(dot, 3, QColor(48, 209, 89, 204), 2));
    }
}
BENCHMARK(BM_GlowCacheHit)->Unit(benchmark::kMicrosecond);

// The media page's control row at 2x: previous, play and next, a volume circle button, a lyrics
// pill, the seek bar, and their hit regions.
static void BM_PaintControlRow(benchmark::State& state) {
    benchmarks::ensureGuiApplication();
    ManualScheduler scheduler;
    FrameDriver frames(scheduler);
    IOSMediaTransportButton previous(frames, {.systemName = "backward.fill", .foregroundColor = Qt::white});
    IOSMediaTransportButton play(
        frames, {.systemName = "play.fill", .iconSize = 26, .hitSize = 48, .foregroundColor = Qt::white});
    IOSMediaTransportButton next(frames, {.systemName = "forward.fill", .foregroundColor = Qt::white});
    IslandCircleButton volume(frames, {.systemName = "speaker.wave.2.fill", .size = 28, .iconSize = 12});
    IslandPillButton lyrics(
        frames, {.title = "歌词", .systemName = SymbolName("quote.bubble.fill"), .isSelected = true});
    InteractiveProgressScrubber scrubber(frames, {.progress = 0.4,
                                                  .primaryColor = QColor(255, 55, 95),
                                                  .secondaryColor = QColor(191, 90, 242),
                                                  .elapsedText = "1:22",
                                                  .remainingText = "-2:38",
                                                  .qualityBadge = QString("LOSSLESS")});
    QImage image(360 * 2, 90 * 2, QImage::Format_ARGB32_Premultiplied);
    HitRegions hits;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(2, 2);
        hits.beginFrame(painter);
        PaintContext context{painter, &hits, 2};
        previous.paint(context, QRectF(80, 0, 42, 48));
        play.paint(context, QRectF(130, 0, 48, 48));
        next.paint(context, QRectF(186, 0, 42, 48));
        volume.paint(context, QRectF(10, 10, 28, 28));
        lyrics.paint(context, QRectF(250, 12, 100, 24));
        scrubber.paint(context, QRectF(10, 56, 340, scrubber.height()));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PaintControlRow)->Unit(benchmark::kMicrosecond);
