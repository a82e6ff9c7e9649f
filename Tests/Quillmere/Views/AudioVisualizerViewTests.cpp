#include "PaintProbe.hpp"
#include "Quillmere/Platform/Simulated/ManualScheduler.hpp"
#include "Quillmere/Views/AudioVisualizerView.hpp"
#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/TrueDepthLensView.hpp"

#include <gtest/gtest.h>
#include <set>
#include <vector>

using namespace quillmere;

namespace {

std::vector<double> heights(int count, double t, bool playing, double maxHeight) {
    std::vector<double> result;
    for (int i = 0; i < count; ++i) {
        result.push_back(AudioVisualizerView::barHeight(i, t, playing, maxHeight));
    }
    return result;
}

} // namespace

TEST(AudioVisualizerView, RestsSlightlyUnevenAboveAMinimumOfThree) {
    EXPECT_EQ(heights(6, 0, false, 14), (std::vector<double>{4, 3, 4, 3, 4, 3}));
    EXPECT_DOUBLE_EQ(AudioVisualizerView::minimumHeight(10), 3); // round(2.4) = 2, raised to 3
    EXPECT_DOUBLE_EQ(AudioVisualizerView::minimumHeight(18), 4); // round(4.32)
}

TEST(AudioVisualizerView, BarsSnapToThePixelGridOnStandardDisplays) {
    struct Case {
        double barWidth;
        double scale;
        double width;
        double spacing;
    };
    for (const Case c : {Case{2.6, 1, 3, 2}, Case{2.6, 2, 2.6, 1.8}, Case{1.2, 1, 2, 2}, Case{2.5, 1.1, 3, 2},
                         Case{2.5, 1.5, 2.5, 1.8}}) {
        const auto grid = AudioVisualizerView::snappedGrid(c.barWidth, c.scale);
        EXPECT_DOUBLE_EQ(grid.barWidth, c.width) << c.barWidth << " at " << c.scale;
        EXPECT_DOUBLE_EQ(grid.spacing, c.spacing) << c.barWidth << " at " << c.scale;
    }
}

TEST(AudioVisualizerView, PlayingBarsMoveWithinTheirRangeAndRepeatEverySixBars) {
    std::set<double> seen;
    for (double t = 800000000; t < 800000002; t += 0.05) {
        const auto row = heights(13, t, true, 18);
        for (int i = 0; i < 13; ++i) {
            EXPECT_GE(row[static_cast<std::size_t>(i)], 4);
            EXPECT_LE(row[static_cast<std::size_t>(i)], 18);
            EXPECT_EQ(row[static_cast<std::size_t>(i)], row[static_cast<std::size_t>(i % 6)]);
            EXPECT_EQ(row[static_cast<std::size_t>(i)], std::round(row[static_cast<std::size_t>(i)]));
        }
        seen.insert(row[0]);
    }
    EXPECT_GT(seen.size(), 6u); // it really moves
    // Bar 0 at t = 0: g = 0.5 + 0.16 cos(0) = 0.66, so 4 + 14 × 0.66 = 13.24 → 13.
    EXPECT_DOUBLE_EQ(AudioVisualizerView::barHeight(0, 0, true, 18), 13);
}

TEST(AudioVisualizerView, RedrawsThirtyTimesASecondOnlyWhilePlaying) {
    ManualScheduler scheduler;
    FrameDriver frames(scheduler);
    int redraws = 0;
    frames.onFrame = [&] { ++redraws; };
    AudioVisualizerView view(frames,
                             {.isPlaying = false, .primaryColor = Qt::white, .secondaryColor = Qt::white});
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    view.update({.isPlaying = true, .primaryColor = Qt::white, .secondaryColor = Qt::white});
    view.update({.isPlaying = true, .primaryColor = Qt::white, .secondaryColor = Qt::white}); // one timeline
    scheduler.advance(1.01);
    EXPECT_EQ(redraws, 30);
    view.update({.isPlaying = false, .primaryColor = Qt::white, .secondaryColor = Qt::white});
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.advance(1);
    EXPECT_EQ(redraws, 30);
}

TEST(AudioVisualizerView, PaintsGradientCapsulesCentredInItsFrame) {
    ManualScheduler scheduler;
    FrameDriver frames(scheduler);
    AudioVisualizerView view(frames, {.isPlaying = false,
                                      .primaryColor = colors::rgb(1, 0, 0),
                                      .secondaryColor = colors::rgb(0, 0, 1),
                                      .barWidth = 2.6});
    EXPECT_EQ(view.idealSize(1), QSizeF(6 * 3 + 5 * 2, 14));
    EXPECT_EQ(view.idealSize(2), QSizeF(6 * 2.6 + 5 * 1.8, 14));
    // At scale 1 every bar lands on whole pixels: 3 wide, 2 apart, the block centred.
    const QImage image = test::render(
        40, 14,
        [&](QPainter& painter) {
            PaintContext context{painter, nullptr, 1};
            view.paint(context, QRectF(0, 0, 40, 14));
        },
        1);
    const QRect ink = test::inkBounds(image);
    EXPECT_EQ(ink, QRect(6, 5, 28, 4));      // the tallest resting bars are 4 high
    EXPECT_EQ(qAlpha(image.pixel(9, 7)), 0); // the gap after the first bar
    EXPECT_EQ(qAlpha(image.pixel(7, 7)), 255);
    // Red at the top of a bar, blue at the bottom.
    EXPECT_GT(image.pixelColor(7, 5).red(), image.pixelColor(7, 5).blue());
    EXPECT_GT(image.pixelColor(7, 8).blue(), image.pixelColor(7, 8).red());
}

TEST(TrueDepthLensView, SensorAndLensWithAGlintThatBrightensOnHover) {
    EXPECT_EQ(TrueDepthLensView::idealSize(), QSizeF(32, 12));
    const auto paint = [](bool hovered) {
        return test::render(32, 12, [hovered](QPainter& painter) {
            painter.fillRect(QRectF(0, 0, 32, 12), Qt::black);
            PaintContext context{painter};
            TrueDepthLensView{hovered}.paint(context, QRectF(0, 0, 32, 12));
        });
    };
    const QImage still = paint(false);
    const QImage hovered = paint(true);
    // The lens centre is at (26, 6), the glint 1.4 up and left of it.
    const QColor glintStill = test::pixelAt(still, 24.6, 4.6);
    const QColor glintHovered = test::pixelAt(hovered, 24.6, 4.6);
    EXPECT_GT(glintHovered.red(), glintStill.red() + 20);
    EXPECT_GT(glintStill.red(), 60);
    // The iris is blue, brighter when hovered; the sensor is a faint grey slot.
    const QColor iris = test::pixelAt(hovered, 27.5, 7.5);
    EXPECT_GT(iris.blue(), iris.red() + 40);
    EXPECT_GT(iris.blue(), test::pixelAt(still, 27.5, 7.5).blue());
    const QColor sensor = test::pixelAt(still, 7, 6);
    EXPECT_NEAR(sensor.red(), 8, 3);                  // white 0.03 over black
    EXPECT_EQ(test::pixelAt(still, 7, 0.5).red(), 0); // above the 9-high slot
}
