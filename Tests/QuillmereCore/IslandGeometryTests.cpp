/*
 * Checks IslandGeometryCalculator::compute, which turns a surface mode, settings, expanded tab,
 * primary activity, privacy indicators, alert and menu-bar height on a screen into pill size,
 * corner radii, droplet size and screen rectangles. Scene gathers these inputs with defaults and a
 * callback that edits fresh IslandSettings, so each case names only what it changes. The tables
 * pin exact numbers, including those produced by scaling, rounding and clamping.
 */
#include "QuillmereCore/IslandStateMachine.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace quillmere;
using Mode = IslandSurfaceMode;
using Kind = TransientAlertKind;

namespace {

// A Rect is an origin followed by a size. The top edge is y plus height, as the second screen's
// own comment bears out: −200 + 1080 = 880.
const Rect mainScreen{0, 0, 1440, 900};

// Each helper wraps an idle snapshot, so only the activity type differs between cases.
PrimaryActivityKind mediaPrimary() {
    return {MediaPlaybackSnapshot::idle()};
}
PrimaryActivityKind callPrimary() {
    return {ActiveCallSnapshot::idle()};
}
PrimaryActivityKind recordingPrimary() {
    return {RecordingSnapshot::idle()};
}
PrimaryActivityKind timerPrimary() {
    return {TimerSnapshot::idle()};
}

struct Scene {
    Mode mode = Mode::idle;
    // This defaults to a no-op, but compute still checks for an empty function because cases such
    // as the expanded tabs pass {} here.
    std::function<void(IslandSettings&)> settings = [](IslandSettings&) {};
    ExpandedTab tab = ExpandedTab::media;
    PrimaryActivityKind primary;
    PrivacyIndicatorState privacy;
    std::optional<Kind> alert;
    double menuBar = 24;
    Rect screen = mainScreen;

    // Settings are rebuilt from defaults on every call, so compute can be called repeatedly on the
    // same scene.
    IslandLayoutMetrics compute() const {
        IslandSettings s;
        if (settings) {
            settings(s);
        }
        return IslandGeometryCalculator::compute(mode, s, tab, primary, privacy, alert, menuBar, screen);
    }
};

// Mounting in the notch is what gives the ear radius of 14 in the tables below.
void notch(IslandSettings& s) {
    s.mountMode = MountMode::topNotch;
}
PrivacyIndicatorState microphone() {
    return {true, false};
}

} // namespace

TEST(IslandGeometry, SizesAndRadii) {
    struct Case {
        const char* name;
        Scene scene;
        double width, height, droplet, gap, radius, ears;
    };
    const auto style = [](CompactMediaStyle st) {
        return [st](IslandSettings& s) { s.compactMediaStyle = st; };
    };
    const auto scaled = [](double f) { return [f](IslandSettings& s) { s.scaleFactor = f; }; };
    // The expected notch heights follow the menu bar clamped to the range 28 to 36, and a NaN menu
    // bar gives 36. Their radii are min(height × 0.54, 18): 15.12 at 28, 16.2 at 30 and 18 at 36.
    // Turning the microphone on adds 22 to an idle width (126 to 148, 184 to 206), but it leaves
    // compact call unchanged.
    const Case cases[] = {
        {"hidden", {Mode::hidden}, 110, 20, 0, 0, 10, 0},
        {"hidden in the notch has no ears",
         {Mode::hidden, notch},
         110,
         20,
         0,
         0,
         std::min(20 * 0.54, 18.0),
         0},
        {"idle capsule", {Mode::idle}, 126, 36, 0, 0, 18, 0},
        {"idle capsule, microphone on", {.mode = Mode::idle, .privacy = microphone()}, 148, 36, 0, 0, 18, 0},
        {"idle capsule, microphone on, indicators off",
         {.mode = Mode::idle,
          .settings = [](IslandSettings& s) { s.enablePrivacyIndicators = false; },
          .privacy = microphone()},
         126,
         36,
         0,
         0,
         18,
         0},
        {"idle auto-hide",
         {Mode::idle, [](IslandSettings& s) { s.idleBehavior = IdleBehavior::autoHide; }},
         126,
         36,
         0,
         0,
         18,
         0},
        {"idle breathing dot",
         {Mode::idle, [](IslandSettings& s) { s.idleBehavior = IdleBehavior::breathingDot; }},
         106,
         34,
         0,
         0,
         17,
         0},
        {"idle notch, menu bar 24", {Mode::idle, notch}, 184, 28, 0, 0, 15.12, 14},
        {"idle notch, menu bar 40",
         {.mode = Mode::idle, .settings = notch, .menuBar = 40},
         184,
         36,
         0,
         0,
         18,
         14},
        {"idle notch, menu bar NaN",
         {.mode = Mode::idle, .settings = notch, .menuBar = NAN},
         184,
         36,
         0,
         0,
         18,
         14},
        {"idle notch, microphone on",
         {.mode = Mode::idle, .settings = notch, .privacy = microphone(), .menuBar = 30},
         206,
         30,
         0,
         0,
         16.2,
         14},
        {"compact media sleek",
         {Mode::compact, style(CompactMediaStyle::sleekBottomBar), ExpandedTab::media, mediaPrimary()},
         242,
         37,
         0,
         0,
         18.5,
         0},
        {"compact media flanks",
         {Mode::compact, style(CompactMediaStyle::minimalFlanks), ExpandedTab::media, mediaPrimary()},
         204,
         36,
         0,
         0,
         18,
         0},
        {"compact media detailed",
         {Mode::compact, style(CompactMediaStyle::detailedProgress), ExpandedTab::media, mediaPrimary()},
         266,
         38,
         0,
         0,
         19,
         0},
        {"compact call, microphone on changes nothing",
         {.mode = Mode::compact, .primary = callPrimary(), .privacy = microphone()},
         214,
         36,
         0,
         0,
         18,
         0},
        {"compact recording", {.mode = Mode::compact, .primary = recordingPrimary()}, 206, 36, 0, 0, 18, 0},
        {"compact timer", {.mode = Mode::compact, .primary = timerPrimary()}, 218, 36, 0, 0, 18, 0},
        {"compact timer in the notch",
         {Mode::compact, notch, ExpandedTab::media, timerPrimary()},
         218,
         36,
         0,
         0,
         18,
         14},
        {"split",
         {.mode = Mode::split, .primary = callPrimary(), .privacy = microphone()},
         214,
         36,
         36,
         10,
         18,
         0},
        {"split at scale 1.65", {Mode::split, scaled(1.65)}, 353, 59, 59, 17, 29.5, 0},
        {"split in the notch at scale 1.65",
         {Mode::split,
          [](IslandSettings& s) {
              // Against the plain split at 1.65, only the radius differs: 18 × 1.65 = 29.7 instead
              // of half the rounded height, 59 / 2 = 29.5. Widths and gaps round to nearest: 214 ×
              // 1.65 = 353.1 gives 353, 36 × 1.65 = 59.4 gives 59, and 10 × 1.65 = 16.5 gives 17.
              notch(s);
              s.scaleFactor = 1.65;
          }},
         353,
         59,
         59,
         17,
         1.65 * 18,
         14},
        {"drop target", {Mode::dropTarget}, 364, 88, 0, 0, 28, 0},
        {"drop target scaled", {Mode::dropTarget, scaled(1.5)}, 546, 132, 0, 0, 42, 0},
        {"expanded media", {Mode::expanded}, 416, 202, 0, 0, 34, 0},
        {"expanded media at scale 0.85", {Mode::expanded, scaled(0.85)}, 354, 172, 0, 0, 28.9, 0},
        {"expanded media with lyrics",
         {Mode::expanded, [](IslandSettings& s) { s.showLyricsInExpanded = true; }},
         424,
         268,
         0,
         0,
         34,
         0},
        {"expanded timer", {Mode::expanded, {}, ExpandedTab::timer}, 396, 162, 0, 0, 34, 0},
        {"expanded schedule", {Mode::expanded, {}, ExpandedTab::schedule}, 432, 214, 0, 0, 34, 0},
        {"expanded shelf", {Mode::expanded, {}, ExpandedTab::shelf}, 432, 214, 0, 0, 34, 0},
        {"expanded control centre",
         {Mode::expanded, notch, ExpandedTab::controlCenter},
         432,
         214,
         0,
         0,
         34,
         14},
    };
    // Radii use EXPECT_DOUBLE_EQ because values such as 28 × 0.54 and 34 × 0.85 are products of
    // doubles, while the sizes are expected as whole numbers and compared exactly.
    for (const auto& c : cases) {
        const auto m = c.scene.compute();
        EXPECT_EQ(m.pillWidth, c.width) << c.name;
        EXPECT_EQ(m.pillHeight, c.height) << c.name;
        EXPECT_EQ(m.dropletDiameter, c.droplet) << c.name;
        EXPECT_EQ(m.dropletGap, c.gap) << c.name;
        EXPECT_DOUBLE_EQ(m.bottomCornerRadius, c.radius) << c.name;
        EXPECT_EQ(m.topEarRadius, c.ears) << c.name;
    }
}

TEST(IslandGeometry, AlertSizes) {
    struct Case {
        std::optional<Kind> kind;
        double width, height, radius;
    };
    const MediaPlaybackSnapshot track = MediaPlaybackSnapshot::idle();
    // Sizes depend only on the alert kind, with several kinds sharing one size, and having no kind
    // gives 262 × 44. The microphone indicator never widens an alert, and no alert shows a
    // droplet.
    const Case cases[] = {
        {Kind{Kind::Volume{0.5f, false, "x"}}, 280, 44, 22},
        {Kind{Kind::Brightness{0.5f}}, 280, 44, 22},
        {Kind{Kind::SilentRing{true}}, 204, 38, 19},
        {Kind{Kind::AudioDevice{"x", "headphones"}}, 316, 56, 26},
        {Kind{Kind::AppLaunch{"x", "y", false}}, 316, 56, 26},
        {Kind{Kind::TimerFinished{"x"}}, 316, 56, 26},
        {Kind{Kind::Bluetooth{"x", std::nullopt, true, "headphones"}}, 328, 62, 26},
        {Kind{Kind::Battery{50, false, "x"}}, 246, 42, 21},
        {Kind{track}, 356, 74, 26},
        {Kind{Kind::AirDrop{"x", 0.5, false}}, 356, 74, 26},
        {Kind{Kind::FaceID{true}}, 156, 156, 38},
        {Kind{Kind::IncomingCall{"x", "y"}}, 364, 78, 26},
        {Kind{Kind::AppSwitch{"x", "y"}}, 262, 44, 22},
        {Kind{Kind::FocusMode{true}}, 262, 44, 22},
        {Kind{Kind::Clipboard{"x"}}, 262, 44, 22},
        {Kind{Kind::Caffeinate{true}}, 262, 44, 22},
        {Kind{Kind::ScreenUnlock{}}, 262, 44, 22},
        {std::nullopt, 262, 44, 22},
    };
    for (const auto& c : cases) {
        Scene scene{.mode = Mode::alert, .privacy = microphone(), .alert = c.kind};
        const auto m = scene.compute();
        const std::string name = c.kind ? std::string(c.kind->caseName()) : "no kind";
        EXPECT_EQ(m.pillWidth, c.width) << name;
        EXPECT_EQ(m.pillHeight, c.height) << name;
        EXPECT_EQ(m.bottomCornerRadius, c.radius) << name;
        EXPECT_EQ(m.dropletDiameter, 0) << name;
    }
    Scene scaledFaceID{.mode = Mode::alert,
                       .settings = [](IslandSettings& s) { s.scaleFactor = 1.5; },
                       .alert = Kind{Kind::FaceID{false}}};
    // Alert radii scale too: 38 × 1.5 = 57.
    EXPECT_EQ(scaledFaceID.compute().bottomCornerRadius, 57);
}

TEST(IslandGeometry, PlacementOnTwoScreens) {
    const Rect secondScreen{1440, -200, 1920, 1080}; // to the right, lower, top edge at 880
    struct Case {
        const char* name;
        Scene scene;
        Rect canvas, interactive, wake;
    };
    // The expected rects follow from centring on the main screen. The 880 × 500 canvas sits at
    // (1440 − 880) / 2 = 280 and 900 − 500 = 400. The idle interactive rect is the 126-point pill
    // plus 8 on each side, 142 wide at 720 − 71 = 649. The wake strip is 176 wide at 720 − 88 =
    // 632 and 14 high, reaching the top edge.
    const Case cases[] = {
        {"idle on the main screen", {}, {280, 400, 880, 500}, {649, 853, 142, 47}, {632, 886, 176, 14}},
        {"idle on the second screen",
         {.screen = secondScreen},
         {1960, 380, 880, 500},
         {2329, 833, 142, 47},
         {2312, 866, 176, 14}},
        {"offset beyond the right edge",
         {.settings = [](IslandSettings& s) { s.horizontalOffset = 600; }},
         {600, 400, 880, 500},
         {969, 853, 142, 47},
         {952, 886, 176, 14}},
        {"offset beyond the left edge of the second screen",
         {.settings = [](IslandSettings& s) { s.horizontalOffset = -900; }, .screen = secondScreen},
         {1400, 380, 880, 500},
         {1769, 833, 142, 47},
         {1752, 866, 176, 14}},
        {"a screen narrower than the canvas takes the upper limit",
         {.screen = Rect{0, 0, 600, 400}},
         {-240, -100, 880, 500},
         {129, 353, 142, 47},
         {112, 386, 176, 14}},
        {"half-point centre rounds away from zero",
         {.screen = Rect{0.5, 0, 1440, 900.5}},
         {281, 401, 880, 500},
         {649.5, 853.5, 142, 47},
         {632.5, 886.5, 176, 14}},
        {"split covers the droplet too",
         {.mode = Mode::split},
         {280, 400, 880, 500},
         {582, 853, 276, 47},
         {632, 886, 176, 14}},
        {"notch sits on the top edge",
         {.settings = notch},
         {280, 400, 880, 500},
         {620, 864, 200, 36},
         {632, 886, 176, 14}},
        {"far below the top the sensor reaches up only 8 points",
         {.settings = [](IslandSettings& s) { s.verticalOffset = 40; }},
         {280, 400, 880, 500},
         {649, 816, 142, 52},
         {632, 886, 176, 14}},
        {"hidden has no interactive area but keeps the wake strip",
         {.mode = Mode::hidden},
         {280, 400, 880, 500},
         {0, 0, 0, 0},
         {632, 886, 176, 14}},
    };
    // The offsets match a limit of screen width / 2 − 400. That is 320 on the main screen, so 600
    // becomes 320 and the canvas sits at 280 + 320 = 600. On the second screen it is 560, so −900
    // becomes −560 and the canvas sits at 1960 − 560 = 1400. On a 600-wide screen the limit is
    // −100 and the upper bound wins, giving 300 − 440 − 100 = −240.
    for (const auto& c : cases) {
        // For half-point input, the centre 720.5 − 440 = 280.5 rounds to 281 and 900.5 − 500 =
        // 400.5 rounds to 401, while the interactive and wake rects keep their halves.
        const auto m = c.scene.compute();
        EXPECT_EQ(m.canvasRect, c.canvas) << c.name;
        EXPECT_EQ(m.interactiveScreenRect, c.interactive) << c.name;
        EXPECT_EQ(m.wakeSensorScreenRect, c.wake) << c.name;
    }
}

TEST(IslandGeometry, OffsetsAndTotalWidth) {
    // A requested vertical offset of 500 lands at 80, and the total content width adds pill, gap
    // and droplet: 214 + 10 + 36 = 260.
    Scene floating{.mode = Mode::split, .settings = [](IslandSettings& s) { s.verticalOffset = 500; }};
    const auto m = floating.compute();
    EXPECT_EQ(m.topOffset, 80) << "the vertical offset is clamped, not scaled";
    EXPECT_EQ(m.totalContentWidth(), 214 + 10 + 36);
    // In the notch, a requested offset of 30 still gives a top offset of 0.
    Scene notched{.mode = Mode::idle, .settings = [](IslandSettings& s) {
                      notch(s);
                      s.verticalOffset = 30;
                      s.scaleFactor = 1.2;
                  }};
    EXPECT_EQ(notched.compute().topOffset, 0);
    EXPECT_EQ(notched.compute().topEarRadius, 14) << "ears are not scaled";
    // With no droplet in idle mode, the total content width is just the 126-point pill.
    EXPECT_EQ(Scene{}.compute().totalContentWidth(), 126);
}
