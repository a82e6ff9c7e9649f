/*
 * Checks the island's controls by painting each one through a small harness, tapping and hovering
 * it through the hit regions it registered while painting, and stepping a manual scheduler to run
 * its animations. A control must be painted before pointer events can reach it, because its hit
 * regions only exist once paint has run. Scale and pressed state are read between scheduler
 * advances to time the press and hover animations. Pixels of the painted image, mostly over black,
 * are probed to check fills, hover circles, the scrubber's bar and the privacy dots.
 */
#include "PaintProbe.hpp"
#include "Quillmere/Platform/Simulated/ManualScheduler.hpp"
#include "Quillmere/Views/IslandGlassControls.hpp"

#include <gtest/gtest.h>
#include <vector>

using namespace quillmere;

namespace {

// Members are initialised in declaration order, so the scheduler exists before the frame driver
// that is built on it.
struct Harness {
    ManualScheduler scheduler;
    FrameDriver frames{scheduler};
    HitRegions hits;

    // Paints one control into a transparent canvas (on black when `onBlack`), registering its
    // hit regions in points.
    template <typename Control>
    QImage paint(Control& control, QRectF frame, int width, int height, bool onBlack = false) {
        // beginFrame runs before anything is drawn, so the regions the control registers are tied
        // to this painter; the black fill comes before the control so the control is composited
        // over it.
        return test::render(width, height, [&](QPainter& painter) {
            hits.beginFrame(painter);
            if (onBlack) {
                painter.fillRect(QRectF(0, 0, width, height), Qt::black);
            }
            PaintContext context{painter, &hits, 2};
            control.paint(context, frame);
        });
    }
    // Three seconds of scheduler time; the tests call it wherever they then expect a final, exact
    // value or no pending work.
    void settle() { scheduler.advance(3); }
};

} // namespace

TEST(IslandCircleButton, ATapRunsTheActionOnceAndPressesBriefly) {
    Harness h;
    int taps = 0;
    IslandCircleButton button(h.frames, {.systemName = "play.fill", .action = [&] { ++taps; }});
    h.paint(button, QRectF(0, 0, 34, 34), 34, 34);

    h.hits.pointerPressed({17, 17});
    EXPECT_EQ(taps, 0); // a tap is a press and a release
    h.hits.pointerReleased({17, 17});
    EXPECT_EQ(taps, 1);
    // The action has already run on release, yet the press state is still on; it lasts past 0.05 s
    // and is over once the two advances add up to 0.12 s.
    EXPECT_TRUE(button.isPressed());
    h.scheduler.advance(0.05);
    EXPECT_LT(button.scale(), 1);
    h.scheduler.advance(0.07); // 0.11 s after the tap
    EXPECT_FALSE(button.isPressed());
    h.settle();
    EXPECT_DOUBLE_EQ(button.scale(), 1);
    // Once settled, nothing is left queued on the scheduler.
    EXPECT_EQ(h.scheduler.pendingCount(), 0u);

    // Hovered it grows to 1.07; pressed while hovered it still shrinks to 0.9.
    button.setHovering(true);
    h.settle();
    EXPECT_DOUBLE_EQ(button.scale(), 1.07);
    // tap() goes through the same press-and-release path but needs no hit regions; 0.1 s in, the
    // hovered button sits near 0.9, not at 1.07 × 0.9 ≈ 0.96.
    button.tap();
    h.scheduler.advance(0.1);
    EXPECT_NEAR(button.scale(), 0.9, 0.03);
    h.settle();
    EXPECT_DOUBLE_EQ(button.scale(), 1.07);
    EXPECT_EQ(taps, 2);

    // A tap on the square's corner, outside the circle, is not the button's.
    h.paint(button, QRectF(0, 0, 34, 34), 34, 34);
    h.hits.pointerPressed({1, 1});
    h.hits.pointerReleased({1, 1});
    EXPECT_EQ(taps, 2);
}

TEST(IslandCircleButton, FlatFillsFollowHoverOnlyWithoutATint) {
    // Probed at the button's edge, inside the circle, away from the symbol.
    struct Case {
        const char* name;
        std::optional<QColor> tint;
        bool hovering;
        QColor expected; // over black
    };
    const QColor tint(Qt::red);
    // With a tint the fill is the tint at 0.26 whether hovered or not; without one, hovering
    // raises the white from 0.11 to 0.18.
    const Case cases[] = {
        {"plain", std::nullopt, false, colors::white(0.11)},
        {"plain, hovered", std::nullopt, true, colors::white(0.18)},
        {"tinted", tint, false, colors::withOpacity(tint, 0.26)},
        {"tinted, hovered", tint, true, colors::withOpacity(tint, 0.26)},
    };
    for (const Case& c : cases) {
        Harness h;
        IslandCircleButton button(h.frames,
                                  {.systemName = "pin.fill", .tintColor = c.tint, .useLiquidGlass = false});
        button.setHovering(c.hovering);
        h.settle();
        const QImage image = h.paint(button, QRectF(3, 3, 34, 34), 40, 40, true);
        // Source-over onto opaque black leaves each channel as colour times alpha, so white at
        // 0.11 becomes about 28 of 255.
        const QColor over = QColor::fromRgbF(c.expected.redF() * c.expected.alphaF(),
                                             c.expected.greenF() * c.expected.alphaF(),
                                             c.expected.blueF() * c.expected.alphaF());
        // Point (20, 8) is 12 points above the centre (20, 20) of the frame at (3, 3, 34, 34),
        // inside the 17-point radius.
        EXPECT_TRUE(test::near(test::pixelAt(image, 20, 8), over, 3)) << c.name;
    }
}

TEST(IslandCircleButton, GlassLooksBrightenOnHoverAndTooltipsAreAlwaysInstalled) {
    Harness h;
    IslandCircleButton plain(h.frames, {.systemName = "quote.bubble.fill", .size = 32, .iconSize = 13});
    // Repaints on every call, so each probe sees the current state of the hover animation; only
    // the red channel of pixel (7, 10) is compared.
    const auto topLeftFill = [&] {
        return test::pixelAt(h.paint(plain, QRectF(0, 0, 32, 32), 32, 32, true), 7, 10).red();
    };
    const int resting = topLeftFill();
    plain.setHovering(true);
    h.settle();
    EXPECT_GT(topLeftFill(), resting + 10); // white 0.22 over white 0.14 at the top-leading side
    // A button with no help text still answers with an empty tooltip rather than none, unlike the
    // pill below, whose tooltipAt has no value at all.
    EXPECT_EQ(h.hits.tooltipAt({16, 16}), QString());

    // Painted into the same hit regions; its help text comes back as the tooltip at the button's
    // centre.
    IslandCircleButton helped(h.frames, {.systemName = "chevron.down", .helpText = QString("收起")});
    h.paint(helped, QRectF(0, 0, 34, 34), 34, 34);
    EXPECT_EQ(h.hits.tooltipAt({17, 17}), QString("收起"));
}

TEST(IOSMediaTransportButton, TwoQuickTapsActTwiceAndThePressEndsAfterTheLast) {
    Harness h;
    int taps = 0;
    IOSMediaTransportButton button(
        h.frames, {.systemName = "forward.fill", .foregroundColor = Qt::white, .action = [&] { ++taps; }});
    h.paint(button, QRectF(0, 0, 42, 42), 42, 42);
    // Each tap is followed by 0.05 s, so the second tap lands while the first press is still
    // showing.
    for (int i = 0; i < 2; ++i) {
        h.hits.pointerPressed({2, 2}); // the whole square is the hit area
        h.hits.pointerReleased({2, 2});
        h.scheduler.advance(0.05);
    }
    EXPECT_EQ(taps, 2);
    // Still pressed 0.05 s after the last tap and off 0.11 s after it, so the press timer restarts
    // with each tap instead of running from the first.
    EXPECT_TRUE(button.isPressed());
    EXPECT_LT(button.scale(), 0.95);
    h.scheduler.advance(0.06);
    EXPECT_FALSE(button.isPressed());
    h.settle();
    EXPECT_DOUBLE_EQ(button.scale(), 1);
    EXPECT_EQ(h.hits.tooltipAt({21, 21}), QString());
}

TEST(IOSMediaTransportButton, AHoverCircleFadesInAndOut) {
    Harness h;
    IOSMediaTransportButton button(h.frames, {.systemName = "backward.fill", .foregroundColor = Qt::white});
    const auto corner = [&] { // inside the circle, outside the symbol
        return test::pixelAt(h.paint(button, QRectF(0, 0, 42, 42), 42, 42, true), 21, 4);
    };
    // Before any hover the probed point stays pure black.
    EXPECT_EQ(corner().red(), 0);
    // A move over the registered region sets hovering without any call to setHovering.
    h.hits.pointerMoved({21, 21});
    EXPECT_TRUE(button.isHovering());
    h.settle();
    EXPECT_NEAR(corner().red(), 28, 3); // white 0.11 over black
    EXPECT_DOUBLE_EQ(button.scale(), 1.07);
    // Leaving fades the circle back out to black and leaves no animation queued.
    h.hits.pointerLeft();
    h.settle();
    EXPECT_EQ(corner().red(), 0);
    EXPECT_EQ(h.scheduler.pendingCount(), 0u);
}

TEST(IslandPillButton, ATapActsWithoutTooltipAndSelectionTints) {
    Harness h;
    int taps = 0;
    IslandPillButton pill(
        h.frames,
        {.title = "好", .isSelected = true, .tintColor = colors::orange(), .fontSize = 11.5, .action = [&] {
             ++taps;
         }});
    // Ideal height is font size × 1.2 plus 11, here 13.8 + 11 = 24.8; the width is about the
    // 11.5-point glyph plus 20.
    const QSizeF size = pill.idealSize();
    EXPECT_DOUBLE_EQ(size.height(), 11.5 * 1.2 + 11);
    EXPECT_NEAR(size.width(), 20 + 11.5, 1); // one ideograph between 10-point margins

    const QImage image = h.paint(pill, QRectF(QPointF(0, 0), size), 60, 30, true);
    h.hits.pointerPressed({size.width() / 2, size.height() / 2});
    h.hits.pointerReleased({size.width() / 2, size.height() / 2});
    EXPECT_EQ(taps, 1);
    // The pill registers no tooltip, so the optional is empty rather than holding an empty string.
    EXPECT_FALSE(h.hits.tooltipAt({size.width() / 2, size.height() / 2}).has_value());
    // Orange shows through at the left end of the capsule.
    const QColor fill = test::pixelAt(image, 4, size.height() / 2);
    EXPECT_GT(fill.red(), fill.blue() + 40);

    // With a symbol the pill widens by the symbol and the spacing.
    IslandPillButton chip(h.frames, {.title = "好", .systemName = SymbolName("timer"), .fontSize = 11.5});
    // The symbol adds its own width, font size × 1.2 = 13.8, plus 4 of spacing: 17.8 more than the
    // title-only pill.
    EXPECT_NEAR(chip.idealSize().width(), size.width() + 11.5 * 1.2 + 4, 1e-9);

    // Hover scales it by 1.04, and there is no press state.
    pill.setHovering(true);
    h.settle();
    EXPECT_DOUBLE_EQ(pill.scale(), 1.04);
    // tap() runs the action but leaves the hover scale untouched, since the pill has no press
    // state.
    pill.tap();
    EXPECT_DOUBLE_EQ(pill.scale(), 1.04);
}

TEST(InteractiveProgressScrubber, DraggingSeeksContinuouslyWithClampedFractions) {
    Harness h;
    std::vector<double> seeks;
    InteractiveProgressScrubber scrubber(h.frames, {.progress = 0.3,
                                                    .primaryColor = Qt::red,
                                                    .secondaryColor = Qt::blue,
                                                    .elapsedText = "1:02",
                                                    .remainingText = "-2:40",
                                                    .onSeek = [&](double f) { seeks.push_back(f); }});
    // The frame starts at x 10 and is 200 wide, so a pointer at x gives (x − 10) / 200 before
    // clamping.
    const QRectF frame(10, 10, 200, scrubber.height());
    h.paint(scrubber, frame, 220, 50);

    h.hits.pointerMoved({60, 16}); // a pure hover seeks nothing
    EXPECT_TRUE(scrubber.isHovering());
    EXPECT_TRUE(seeks.empty());

    // The press itself seeks: (60 − 10) / 200 = 0.25 is the first value recorded, and the bar
    // takes its thick 9-point form while interacting.
    h.hits.pointerPressed({60, 16});
    EXPECT_TRUE(scrubber.isInteracting());
    EXPECT_DOUBLE_EQ(scrubber.thickness(), 9);
    // An update mid-drag replaces the caller's progress with 0.9, but the shown fill stays at the
    // drag position.
    scrubber.update(
        {.progress = 0.9, .primaryColor = Qt::red, .secondaryColor = Qt::blue, .onSeek = [&](double f) {
             seeks.push_back(f);
         }});
    EXPECT_DOUBLE_EQ(scrubber.shownFraction(), 0.25); // the caller's progress does not move the fill
    // Only x counts during a drag: y 40 lies below the frame, yet it still gives (160 − 10) / 200
    // = 0.75.
    h.hits.pointerMoved({160, 40});
    h.hits.pointerMoved({260, 16}); // past the end
    h.hits.pointerMoved({400, 16});
    h.hits.pointerReleased({-30, 16}); // released off the bar on the left
    // Five seeks, one for the press, each move and the release: 260 and 400 both clamp to 1, and
    // −30 gives −0.2, clamped to 0.
    EXPECT_EQ(seeks, (std::vector<double>{0.25, 0.75, 1, 1, 0}));
    EXPECT_FALSE(scrubber.isInteracting());
    EXPECT_FALSE(scrubber.dragProgress().has_value());
    // With the drag over, the fill goes back to following the caller's progress.
    EXPECT_DOUBLE_EQ(scrubber.shownFraction(), 0.9);
}

TEST(InteractiveProgressScrubber, FractionsAndTheFillsExtremes) {
    struct Case {
        double x;
        double width;
        double expected;
    };
    // The two cases with width 0.5 show that a width under 1 is taken as 1: 0.4 gives 0.4 rather
    // than 0.8, and 3 clamps to 1; NaN gives 0.
    for (const Case c : {Case{50, 200, 0.25}, Case{-5, 200, 0}, Case{250, 200, 1}, Case{0.4, 0.5, 0.4},
                         Case{3, 0.5, 1}, Case{std::nan(""), 200, 0}}) {
        EXPECT_DOUBLE_EQ(InteractiveProgressScrubber::fraction(c.x, c.width), c.expected)
            << c.x << " / " << c.width;
    }

    // Below 0 the fill is a dot as wide as the bar is thick; above 1 it covers the bar.
    const auto fillEnd = [](double progress) {
        Harness h;
        InteractiveProgressScrubber scrubber(
            h.frames, {.progress = progress, .primaryColor = Qt::red, .secondaryColor = Qt::red});
        const QImage image = h.paint(scrubber, QRectF(0, 0, 100, scrubber.height()), 100, 30);
        // Keeps the rightmost strongly red pixel on pixel row 12, or −1 if there is none. Dividing
        // by 2.0 turns pixels into points: a 1.7 fill must end near 100, which needs at least 200
        // pixels across.
        int end = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, 12).red() > 200 && image.pixelColor(x, 12).green() < 60) {
                end = x;
            }
        }
        return end / 2.0;
    };
    // At −0.5 the fill ends near 5, the resting thickness, so it is a dot; at 1.7 it stops at the
    // bar's 100-point end.
    EXPECT_NEAR(fillEnd(-0.5), 5, 0.6);
    EXPECT_NEAR(fillEnd(0.5), 50, 0.6);
    EXPECT_NEAR(fillEnd(1.7), 100, 0.6);
}

TEST(InteractiveProgressScrubber, HoverThickensTheBarAndAnEmptyBadgeDrawsNothing) {
    Harness h;
    InteractiveProgressScrubber scrubber(h.frames, {.primaryColor = Qt::red,
                                                    .secondaryColor = Qt::blue,
                                                    .elapsedText = "0:00",
                                                    .remainingText = "-0:00",
                                                    .qualityBadge = QString()});
    // Resting thickness is 5; hover animates it to 9, and 0.05 s in it is partway there.
    EXPECT_DOUBLE_EQ(scrubber.thickness(), 5);
    scrubber.setHovering(true);
    h.scheduler.advance(0.05);
    EXPECT_GT(scrubber.thickness(), 5);
    EXPECT_LT(scrubber.thickness(), 9);
    h.settle();
    EXPECT_DOUBLE_EQ(scrubber.thickness(), 9);

    const auto middleInk = [&](std::optional<QString> badge) {
        // Each call updates the same hovered scrubber and repaints it; ink is counted in image
        // pixels.
        scrubber.update({.primaryColor = Qt::red,
                         .secondaryColor = Qt::blue,
                         .elapsedText = "0:00",
                         .remainingText = "-0:00",
                         .qualityBadge = badge});
        const QImage image = h.paint(scrubber, QRectF(0, 0, 200, scrubber.height()), 200, 30);
        return test::inkCount(image, QRect(150, 34, 100, 22)); // the label row's middle, in pixels
    };
    // An empty badge string and no badge both leave the middle of the label row blank; badge text
    // there draws more than 40 pixels of ink.
    EXPECT_EQ(middleInk(QString()), 0);
    EXPECT_EQ(middleInk(std::nullopt), 0);
    EXPECT_GT(middleInk(QString("HI-RES")), 40);
}

TEST(PrivacyDotsBadge, CameraGreenSitsLeftOfMicrophoneOrange) {
    PrivacyDotsBadge badge{{.isMicrophoneActive = true, .isCameraActive = true}};
    // Two 6.5-point dots with a 4-point gap make 17 × 6.5.
    EXPECT_EQ(badge.idealSize(), QSizeF(17, 6.5));
    const QImage image = test::render(30, 20, [&](QPainter& painter) {
        // No hit regions are given; the badge paints without them.
        PaintContext context{painter};
        badge.paint(context, QRectF(5, 5, 17, 10));
    });
    // The frame starts at x 5, so the dot centres are 3.25 and 13.75 points in, half a dot from
    // each end, with the camera's green on the left.
    EXPECT_TRUE(test::near(test::pixelAt(image, 8.25, 10), colors::rgb(0.19, 0.82, 0.35)));
    EXPECT_TRUE(test::near(test::pixelAt(image, 18.75, 10), colors::rgb(1.0, 0.58, 0.0)));
    // Y 4.5 lies above the frame's top edge at 5, so the glow is drawn outside the given frame.
    EXPECT_GT(test::pixelAt(image, 8.25, 4.5).alpha(), 0); // the glow, above the dot

    // With neither indicator active the badge takes no space and draws nothing.
    const PrivacyDotsBadge none;
    EXPECT_EQ(none.idealSize(), QSizeF(0, 0));
    const QImage empty = test::render(30, 20, [&](QPainter& painter) {
        PaintContext context{painter};
        none.paint(context, QRectF(5, 5, 17, 10));
    });
    EXPECT_EQ(test::inkCount(empty), 0);
}
