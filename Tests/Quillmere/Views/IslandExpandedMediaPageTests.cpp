#include "ExpandedCardFixture.hpp"
#include "Quillmere/Views/IslandGlassControls.hpp"
#include "Quillmere/Views/Kit/Colors.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

const IslandRGBColor accent = IslandRGBColor::make(0.98, 0.42, 0.30);

class MediaPageTest : public test::ExpandedCardFixture {
public:
    MediaPageTest() {
        connectSpeakers();
        store->start();
    }

    void open(bool lyrics = false) {
        IslandSettings settings = store->settings();
        settings.showLyricsInExpanded = lyrics;
        store->setSettings(settings);
        // The card's size for the media page, with and without the lyrics panel.
        card = lyrics ? QRectF(0, 0, 424, 268) : QRectF(0, 0, 416, 202);
        openPage(ExpandedTab::media);
    }
    // A demonstration track, paused so that the bars hold still and the springs come to rest.
    void playDemo(bool playing = false) {
        store->mediaService().startDemoPlayback(0, false);
        if (!playing) {
            store->mediaService().togglePlayPause();
        }
    }
    // The middle of each tap target crossed by a line, in order along it.
    std::vector<QPointF> targetsAlong(QPointF from, QPointF step) const {
        std::vector<QPointF> middles;
        const void* current = nullptr;
        QPointF first;
        QPointF last;
        // The page only: the bottom bar (16 high, 10 above the card's bottom) has its own buttons.
        const QRectF page = card.adjusted(0, 0, 0, -26);
        for (QPointF p = from; page.contains(p); p += step) {
            const void* owner = hits.tapTargetAt(p);
            if (owner != current) {
                if (current != nullptr) {
                    middles.push_back((first + last) / 2);
                }
                current = owner;
                first = p;
            }
            last = p;
        }
        if (current != nullptr) {
            middles.push_back((first + last) / 2);
        }
        return middles;
    }
    std::vector<QPointF> targetsDown(double x) const { return targetsAlong({x, 0.5}, {0, 0.5}); }
    std::vector<QPointF> targetsAcross(double y) const { return targetsAlong({0.5, y}, {0.5, 0}); }
    // The targets of the page's bottom row, found through its first button (the lyrics button or
    // the mute button) at the page's leading edge.
    std::vector<QPointF> bottomRow() const { return targetsAcross(targetsDown(18 + 14).back().y()); }
};

TEST(MediaPageRules, VolumeSymbolByLevelAndMute) {
    const struct {
        bool muted;
        double volume;
        std::string_view symbol;
    } cases[] = {
        {false, 0.0, "speaker.slash.fill"},
        {false, 0.01, "speaker.slash.fill"},
        {false, 0.0101, "speaker.wave.1.fill"},
        {false, 0.3399, "speaker.wave.1.fill"},
        {false, 0.34, "speaker.wave.2.fill"},
        {false, 0.6799, "speaker.wave.2.fill"},
        {false, 0.68, "speaker.wave.3.fill"},
        {true, 0.9, "speaker.slash.fill"},
        // The store keeps the level as a float: its 0.01 lies just below the double's.
        {false, static_cast<double>(0.01f), "speaker.slash.fill"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.muted << " " << c.volume);
        EXPECT_EQ(IslandExpandedPagesView::volumeSymbol(c.muted, c.volume).name(), c.symbol);
    }
}

std::vector<LyricLine> lyricLines(std::size_t count, double spacing) {
    std::vector<LyricLine> lines;
    for (std::size_t i = 0; i < count; ++i) {
        lines.push_back({static_cast<std::int64_t>(i), 0.05 + spacing * static_cast<double>(i),
                         "第 " + std::to_string(i + 1) + " 行歌词"});
    }
    return lines;
}

// The panel shows the line before the active one, the active one and the one after, held inside
// the lyrics at either end; a tapped line seeks to its time over the duration, at least 1.
TEST_F(MediaPageTest, LyricsPanelShowsThreeLinesAroundTheActiveOneAndSeeksOnTap) {
    const struct {
        const char* name;
        std::size_t count;
        std::optional<std::size_t> playingLine; // none: before the first time stamp
        double duration; // lines 1 s apart, or with no duration close enough for fractions
        std::size_t start;
        std::size_t shown;
        std::size_t active;
    } cases[] = {
        {"start", 5, 0, 200, 0, 3, 0},
        {"middle", 5, 2, 200, 1, 3, 2},
        {"end", 5, 4, 200, 2, 3, 4},
        {"two lines", 2, 1, 200, 0, 2, 1},
        {"before the first line", 5, std::nullopt, 200, 0, 3, 0},
        {"no duration", 5, 2, 0, 1, 3, 2},
        {"long lyrics", 5000, 2500, 6000, 2499, 3, 2500},
    };
    playDemo();
    open(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = lyricLines(c.count, c.duration > 0 ? 1.0 : 0.18);
        const auto window = IslandExpandedPagesView::lyricsWindow(
            lines, c.playingLine ? lines[*c.playingLine].timeSeconds : 0.0);
        EXPECT_EQ(window.start, c.start);
        EXPECT_EQ(window.end, c.start + c.shown);
        EXPECT_EQ(window.activeID, static_cast<std::int64_t>(c.active));

        for (std::size_t k = 0; k < c.shown; ++k) {
            // A tap moves the track (and the lyrics service may look again for its lyrics);
            // every row is tapped from the same position.
            store->setLyricLines(lines);
            MediaPlaybackSnapshot media = store->mediaService().snapshot();
            media.durationSeconds = c.duration;
            media.elapsedSeconds = c.playingLine ? lines[*c.playingLine].timeSeconds : 0.0;
            store->setMedia(media);
            settle();
            const QImage image = paint();
            // Rows, then the scrubber's bar, from the top, down a line through the rows' text.
            const auto targets = targetsDown(card.width() / 2);
            ASSERT_EQ(targets.size(), c.shown + 2) << "rows, the scrubber and the play button";
            // The rows' capsule: the accent on the active one only.
            const QColor capsule = test::pixelAt(image, 18 + 12 + 1.5, targets[k].y());
            EXPECT_EQ(test::near(capsule, colors::fromIsland(store->media().accentColor), 12),
                      c.start + k == c.active)
                << "row " << k << " " << capsule.name().toStdString();

            tap(targets[k]);
            const double expected = lines[c.start + k].timeSeconds / std::max(c.duration, 1.0);
            EXPECT_NEAR(store->mediaService().snapshot().progress, expected, 1e-9) << "row " << k;
        }
    }
}

TEST_F(MediaPageTest, WithoutLyricsThePanelShowsTheStatusNoteAndTakesNoTaps) {
    playDemo();
    open(true);
    store->setLyricLines({});
    settle();
    paint();
    // Only the scrubber and the play button lie on the centre line.
    EXPECT_EQ(targetsDown(card.width() / 2).size(), 2u);
}

TEST_F(MediaPageTest, ArtworkShrinksWhilePausedAndShowsTheCover) {
    const struct {
        const char* name;
        bool playing;
        bool cover;
        bool edgeCovered; // 2 points inside the artwork's left edge
    } cases[] = {
        {"playing, placeholder", true, false, true},
        {"paused, placeholder", false, false, false},
        {"playing, cover", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaPlaybackSnapshot media =
            MediaPlaybackSnapshot::make({.isActive = true,
                                         .isPlaying = c.playing,
                                         .title = "晴天",
                                         .artist = "周杰伦",
                                         .durationSeconds = 269,
                                         .accentColor = accent,
                                         .secondaryColor = IslandRGBColor::make(0.62, 0.24, 0.86)});
        store->setMedia(media);
        QImage cover(64, 64, QImage::Format_ARGB32_Premultiplied);
        cover.fill(QColor(20, 200, 60));
        store->setMediaArtwork(c.cover ? std::make_shared<const QImage>(cover) : nullptr);
        open(false);
        paint();
        if (!c.playing) {
            settle();
        }
        const QImage image = paint();
        // The artwork: 60 × 60 at the page's top left (18, 16).
        const QColor middle = test::pixelAt(image, 48, 46);
        if (c.cover) {
            EXPECT_TRUE(test::near(middle, QColor(20, 200, 60))) << middle.name().toStdString();
        } else {
            EXPECT_GT(middle.red(), 150) << "the placeholder's gradient";
        }
        const QColor edge = test::pixelAt(image, 20, 46);
        EXPECT_EQ(edge.red() + edge.green() + edge.blue() > 200, c.edgeCovered) << edge.name().toStdString();
    }
}

TEST_F(MediaPageTest, TransportRowReachesTheMediaService) {
    playDemo(true);
    open(false);
    const QImage first = paint();
    const auto row = bottomRow();
    ASSERT_EQ(row.size(), 5u) << "lyrics, previous, play, next, device";
    // The transport symbols are there in the card's first frame; they do not fade in.
    for (std::size_t i = 1; i <= 3; ++i) {
        int bright = 0;
        for (double x = row[i].x() - 8; x <= row[i].x() + 8; x += 0.5) {
            for (double y = row[i].y() - 8; y <= row[i].y() + 8; y += 0.5) {
                bright += test::pixelAt(first, x, y).lightness() > 200 ? 1 : 0;
            }
        }
        EXPECT_GT(bright, 20) << "button " << i;
    }

    tap(row[2]);
    EXPECT_FALSE(store->media().isPlaying);
    tap(row[3]);
    EXPECT_EQ(store->media().demoTrackIndex, 1);
    tap(row[1]);
    EXPECT_EQ(store->media().demoTrackIndex, 0);

    // The scrubber seeks to where it is let go.
    const QPointF bar = targetsDown(card.width() / 2).front();
    const QPointF quarter(18 + (card.width() - 36) / 4, bar.y());
    hits.pointerPressed(quarter);
    hits.pointerReleased(quarter);
    EXPECT_NEAR(store->mediaService().snapshot().progress, 0.25, 0.01);

    const auto showLyrics = pointWithTooltip(QStringLiteral("显示同步歌词"));
    ASSERT_TRUE(showLyrics);
    tap(*showLyrics);
    EXPECT_TRUE(store->settings().showLyricsInExpanded);
    paint();
    EXPECT_TRUE(pointWithTooltip(QStringLiteral("隐藏同步歌词")));
}

TEST_F(MediaPageTest, WithNoMediaPlayAndTheDemoPillStartTheDemoTrack) {
    const struct {
        const char* name;
        std::size_t target; // along the transport row
    } cases[] = {{"play", 2}, {"演示曲目", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->mediaService().stopDemoPlayback();
        ASSERT_FALSE(store->media().isActive);
        open(false);
        paint();
        const auto row = bottomRow();
        ASSERT_EQ(row.size(), 5u);
        EXPECT_FALSE(hits.tooltipAt(row[4])) << "the pill, not the device button";
        tap(row[c.target]);
        EXPECT_TRUE(store->media().isActive);
        EXPECT_TRUE(store->media().isDemoMode);
    }
}

TEST_F(MediaPageTest, VolumeStripWritesEveryStepOfADragAndMutes) {
    playDemo();
    open(false);
    paint();
    EXPECT_FALSE(view->showsVolumeStrip());
    const auto device = pointWithTooltip(QStringLiteral("调节音量与输出 (扬声器)"));
    ASSERT_TRUE(device);
    tap(*device);
    EXPECT_TRUE(view->showsVolumeStrip());
    settle();
    paint();

    // Mute, slider, chevron along the strip's middle (the device name takes no taps).
    const auto strip = bottomRow();
    ASSERT_EQ(strip.size(), 3u);
    const double sliderLeft = strip[1].x() - 60;
    const std::vector<double> steps{0.0, 15, 30, 45, 90, 120};
    const std::size_t before = platform.audioOutput.volumeWrites().size();
    hits.pointerPressed({sliderLeft + steps[0], strip[1].y()});
    for (std::size_t i = 1; i < steps.size(); ++i) {
        hits.pointerMoved({sliderLeft + steps[i], strip[1].y()});
        ASSERT_EQ(platform.audioOutput.volumeWrites().size(), before + i + 1) << "step " << i;
        EXPECT_FLOAT_EQ(platform.audioOutput.volumeWrites().back().volume, store->currentVolume());
        EXPECT_GT(store->currentVolume(), platform.audioOutput.volumeWrites()[before + i - 1].volume);
    }
    hits.pointerReleased({sliderLeft + steps.back(), strip[1].y()});
    EXPECT_EQ(platform.audioOutput.volumeWrites().size(), before + steps.size())
        << "the release is no new step";

    tap(strip[0]);
    ASSERT_FALSE(platform.audioOutput.muteWrites().empty());
    EXPECT_TRUE(platform.audioOutput.muteWrites().back().muted);
    // The muted button draws in coral red.
    const QImage image = paint();
    int coral = 0;
    for (double x = strip[0].x() - 6; x <= strip[0].x() + 6; x += 0.5) {
        for (double y = strip[0].y() - 6; y <= strip[0].y() + 6; y += 0.5) {
            coral += test::near(test::pixelAt(image, x, y), colors::coralRed(), 20) ? 1 : 0;
        }
    }
    EXPECT_GT(coral, 10);

    tap(strip[2]);
    EXPECT_FALSE(view->showsVolumeStrip());
}

} // namespace
} // namespace quillmere
