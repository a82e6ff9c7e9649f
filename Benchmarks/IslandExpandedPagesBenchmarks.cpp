// The expanded card, one page at a time, painted as a high-density display repaints it. Goal: a
// median under 2 ms per page; the lyrics panel costs the same for five lines or five thousand.

#include "GuiApplication.hpp"
#include "IslandScenes.hpp"
#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Platform/Simulated/SimulatedPlatform.hpp"
#include "Quillmere/Views/IslandExpandedPagesView.hpp"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <functional>

using namespace quillmere;

namespace {

std::vector<LyricLine> lyrics(std::int64_t count) {
    std::vector<LyricLine> lines;
    for (std::int64_t i = 0; i < count; ++i) {
        lines.push_back(
            {i, 0.5 * static_cast<double>(i), "故事的小黄花 从出生那年就飘着 " + std::to_string(i)});
    }
    return lines;
}

void showLyrics(IslandStore& store, bool shown) {
    IslandSettings settings = store.settings();
    settings.showLyricsInExpanded = shown;
    store.setSettings(settings);
}

// The settled card for `tab`, painted at 2 pixels per point into a card-sized image.
void paintCard(benchmark::State& state, ExpandedTab tab, QSizeF card,
               const std::function<void(IslandStore&)>& setUp) {
    benchmarks::ensureGuiApplication();
    SimulatedPlatform platform;
    auto store = platform.makeStore();
    setUp(*store);
    store->setSelectedTab(tab);
    store->setIsExpanded(true);
    FrameDriver frames(platform.scheduler);
    IslandExpandedPagesView view(*store, frames);
    constexpr double scale = 2;
    QImage image(static_cast<int>(card.width() * scale), static_cast<int>(card.height() * scale),
                 QImage::Format_ARGB32_Premultiplied);
    HitRegions hits;
    const auto paint = [&] {
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        hits.clear();
        hits.beginFrame(painter);
        PaintContext context{painter, &hits, scale};
        view.paint(context, QRectF(QPointF(0, 0), card));
        painter.end();
    };
    paint();
    benchmarks::settleFrames(platform.scheduler, frames);
    for (auto _ : state) {
        paint();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_ExpandedCardMedia(benchmark::State& state) {
    paintCard(state, ExpandedTab::media, {416, 202},
              [](IslandStore& store) { store.setMedia(benchmarks::playingTrack()); });
}
BENCHMARK(BM_ExpandedCardMedia)->Unit(benchmark::kMicrosecond);

void BM_ExpandedCardTimer(benchmark::State& state) {
    paintCard(state, ExpandedTab::timer, {396, 162}, [](IslandStore& store) {
        store.setTimer(TimerSnapshot::make(true, false, 1500, 754, "番茄专注"));
    });
}
BENCHMARK(BM_ExpandedCardTimer)->Unit(benchmark::kMicrosecond);

void BM_ExpandedCardSchedule(benchmark::State& state) {
    paintCard(state, ExpandedTab::schedule, {432, 214}, [](IslandStore& store) {
        store.setCalendarEvents(
            {{"1", "产品评审会", "10:00 - 11:00", "30 分钟后", IslandRGBColor::make(0.3, 0.6, 1)},
             {"2", "和小林吃午饭", "12:00 - 13:00", "2 小时后", IslandRGBColor::make(1, 0.6, 0.2)}});
        store.setScheduleItems(
            {{UUID::random(), "提交周报", "今日", false}, {UUID::random(), "买牛奶", "今日", true}});
    });
}
BENCHMARK(BM_ExpandedCardSchedule)->Unit(benchmark::kMicrosecond);

void BM_ExpandedCardShelf(benchmark::State& state) {
    paintCard(state, ExpandedTab::shelf, {432, 214}, [](IslandStore& store) {
        std::vector<ShelfItem> items;
        for (int i = 0; i < 3; ++i) {
            items.push_back({UUID::random(), "报告-" + std::to_string(i + 1) + ".pdf", "PDF 文件",
                             "file:///home/user/报告-" + std::to_string(i + 1) + ".pdf", std::nullopt,
                             Date{}});
        }
        store.setShelfItems(items);
    });
}
BENCHMARK(BM_ExpandedCardShelf)->Unit(benchmark::kMicrosecond);

void BM_ExpandedCardControlCenter(benchmark::State& state) {
    paintCard(state, ExpandedTab::controlCenter, {432, 214}, [](IslandStore& store) {
        store.setIsCaffeinated(true);
        store.setIsFocusModeOn(true);
    });
}
BENCHMARK(BM_ExpandedCardControlCenter)->Unit(benchmark::kMicrosecond);

// The media card with the lyrics panel; the argument is the number of lyric lines, the active
// one in the middle.
void BM_ExpandedCardMediaLyrics(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    paintCard(state, ExpandedTab::media, {424, 268}, [count](IslandStore& store) {
        showLyrics(store, true);
        MediaPlaybackSnapshot media = benchmarks::playingTrack();
        media.elapsedSeconds = 0.5 * static_cast<double>(count / 2) + 0.1;
        store.setMedia(media);
        store.setLyricLines(lyrics(count));
    });
}
BENCHMARK(BM_ExpandedCardMediaLyrics)->Arg(5)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace
