#include "QuillmereCore/IslandStateMachine.hpp"

#include <functional>
#include <gtest/gtest.h>

using namespace quillmere;
using Mode = IslandSurfaceMode;
using P = PrimaryActivityKind::Case;
using S = SecondaryActivityKind::Case;

namespace {

TransientAlertPayload volumeAlert() {
    return {UUID::random(), {TransientAlertKind::Volume{0.5f, false, "扬声器"}}, Date{0}, 2.1};
}

void call(IslandStateInput& in) {
    in.activeCall.isActive = true;
}
void recording(IslandStateInput& in) {
    in.recording.isActive = true;
}
void media(IslandStateInput& in) {
    in.media.isActive = true;
}
void timer(IslandStateInput& in) {
    in.timer.isActive = true;
}
void shelf(IslandStateInput& in) {
    in.shelfCount = 2;
}
void caffeinated(IslandStateInput& in) {
    in.isCaffeinated = true;
}
void alert(IslandStateInput& in) {
    in.activeAlert = volumeAlert();
}
void autoHide(IslandStateInput& in) {
    in.settings.idleBehavior = IdleBehavior::autoHide;
}
void telemetryInCompact(IslandStateInput& in) {
    in.settings.showTelemetryInCompact = true;
}

} // namespace

TEST(IslandStateMachine, ResolveTable) {
    using Step = std::function<void(IslandStateInput&)>;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Mode mode;
        P primary;
        S secondary;
    };
    const Case cases[] = {
        {"nothing at all", {}, Mode::idle, P::none, S::none},
        {"disabled beats everything",
         {[](auto& in) { in.settings.isEnabled = false; }, alert, call,
          [](auto& in) { in.isExpanded = true; }},
         Mode::hidden,
         P::none,
         S::none},
        {"full screen beats dragging",
         {[](auto& in) { in.isFullscreenHidden = true; }, [](auto& in) { in.isDraggingFilesAtTop = true; },
          media},
         Mode::hidden,
         P::none,
         S::none},
        {"full screen ignored when not hiding in full screen",
         {[](auto& in) { in.isFullscreenHidden = true; },
          [](auto& in) { in.settings.hideInFullscreen = false; }},
         Mode::idle,
         P::none,
         S::none},
        {"dragging files shows the drop target",
         {[](auto& in) { in.isDraggingFilesAtTop = true; }, media, timer},
         Mode::dropTarget,
         P::media,
         S::timer},
        {"dragging without the shelf module",
         {[](auto& in) { in.isDraggingFilesAtTop = true; },
          [](auto& in) { in.settings.enableDropShelf = false; }},
         Mode::idle,
         P::none,
         S::none},
        {"expanded beats an alert",
         {[](auto& in) { in.isExpanded = true; }, alert, call},
         Mode::expanded,
         P::call,
         S::none},
        {"alert with nothing else, even under auto-hide", {alert, autoHide}, Mode::alert, P::none, S::none},
        {"auto-hide with nothing to show", {autoHide}, Mode::hidden, P::none, S::none},
        {"auto-hide while hovering",
         {autoHide, [](auto& in) { in.isHovering = true; }},
         Mode::idle,
         P::none,
         S::none},
        {"auto-hide with the microphone in use",
         {autoHide, [](auto& in) { in.privacy.isMicrophoneActive = true; }},
         Mode::idle,
         P::none,
         S::none},
        {"auto-hide with the camera in use but indicators off",
         {autoHide, [](auto& in) { in.privacy.isCameraActive = true; },
          [](auto& in) { in.settings.enablePrivacyIndicators = false; }},
         Mode::hidden,
         P::none,
         S::none},
        {"breathing dot idles",
         {[](auto& in) { in.settings.idleBehavior = IdleBehavior::breathingDot; }},
         Mode::idle,
         P::none,
         S::none},
        {"media module off",
         {media, [](auto& in) { in.settings.enableMediaModule = false; }},
         Mode::idle,
         P::none,
         S::none},
        {"paused media is still media",
         {media, [](auto& in) { in.media.isPlaying = false; }},
         Mode::compact,
         P::media,
         S::none},
        {"call and recording", {call, recording, timer, shelf}, Mode::split, P::call, S::recording},
        {"call then timer", {call, timer, shelf}, Mode::split, P::call, S::timer},
        {"call then shelf", {call, shelf, caffeinated}, Mode::split, P::call, S::shelf},
        {"keep-awake is not offered beside a call", {call, caffeinated}, Mode::compact, P::call, S::none},
        {"call and recording shown whatever the modules say",
         {recording, [](auto& in) { in.settings.enableMediaModule = false; }, shelf,
          [](auto& in) { in.settings.enableDropShelf = false; }},
         Mode::compact,
         P::recording,
         S::none},
        {"recording then timer", {recording, timer, shelf}, Mode::split, P::recording, S::timer},
        {"recording then shelf", {recording, shelf, caffeinated}, Mode::split, P::recording, S::shelf},
        {"media then timer", {media, timer, shelf}, Mode::split, P::media, S::timer},
        {"media then shelf", {media, shelf, caffeinated}, Mode::split, P::media, S::shelf},
        {"media and keep-awake", {media, caffeinated}, Mode::split, P::media, S::caffeinate},
        {"media with the timer module off",
         {media, timer, [](auto& in) { in.settings.enableTimerModule = false; }},
         Mode::compact,
         P::media,
         S::none},
        {"timer then shelf", {timer, shelf, caffeinated}, Mode::split, P::timer, S::shelf},
        {"timer and keep-awake", {timer, caffeinated}, Mode::split, P::timer, S::caffeinate},
        {"shelf and keep-awake", {shelf, caffeinated}, Mode::split, P::shelf, S::caffeinate},
        {"shelf alone", {shelf}, Mode::compact, P::shelf, S::none},
        {"keep-awake outranks telemetry",
         {caffeinated, telemetryInCompact},
         Mode::compact,
         P::caffeinate,
         S::none},
        {"telemetry in compact",
         {telemetryInCompact, shelf, [](auto& in) { in.settings.enableDropShelf = false; }},
         Mode::compact,
         P::telemetry,
         S::none},
        {"telemetry module off",
         {telemetryInCompact, [](auto& in) { in.settings.enableTelemetryModule = false; }},
         Mode::idle,
         P::none,
         S::none},
        {"alert over an activity keeps both activities",
         {alert, media, caffeinated},
         Mode::alert,
         P::media,
         S::caffeinate},
    };
    for (const auto& c : cases) {
        IslandStateInput input;
        for (const auto& step : c.steps) {
            step(input);
        }
        const auto state = IslandStateMachine::resolve(input);
        EXPECT_EQ(state.surfaceMode, c.mode) << c.name;
        EXPECT_EQ(state.primaryActivity.tag(), c.primary) << c.name;
        EXPECT_EQ(state.secondaryActivity.tag(), c.secondary) << c.name;
    }
}

TEST(IslandStateMachine, ActivitiesCarryTheirSnapshots) {
    IslandStateInput input;
    input.activeCall = ActiveCallSnapshot::make(true, "妈妈", "手机", 65, false);
    input.timer = TimerSnapshot::make(true, true, 300, 120, "泡茶");
    const auto state = IslandStateMachine::resolve(input);
    ASSERT_NE(state.primaryActivity.get<ActiveCallSnapshot>(), nullptr);
    EXPECT_EQ(state.primaryActivity.get<ActiveCallSnapshot>()->callerName, "妈妈");
    ASSERT_NE(state.secondaryActivity.get<TimerSnapshot>(), nullptr);
    EXPECT_EQ(state.secondaryActivity.get<TimerSnapshot>()->remainingSeconds, 120);

    IslandStateInput shelfAndAwake;
    shelfAndAwake.shelfCount = 2;
    shelfAndAwake.isCaffeinated = true;
    const auto split = IslandStateMachine::resolve(shelfAndAwake);
    EXPECT_EQ(split,
              (IslandResolvedState{
                  Mode::split, {PrimaryActivityKind::Shelf{2}}, {SecondaryActivityKind::Caffeinate{}}}));
    EXPECT_NE(split.primaryActivity, (PrimaryActivityKind{PrimaryActivityKind::Shelf{3}}));
}

TEST(IslandStateMachine, SettingsAreClampedBeforeTheyAreRead) {
    // An out-of-range number must not change the outcome, and a NaN scale must not poison it.
    IslandStateInput input;
    input.settings.scaleFactor = std::nan("");
    input.settings.hoverDelayMs = -5;
    input.media.isActive = true;
    EXPECT_EQ(IslandStateMachine::resolve(input).surfaceMode, Mode::compact);
}

TEST(IslandSurfaceMode, RawValues) {
    for (const auto mode : allCases<IslandSurfaceMode>()) {
        EXPECT_EQ(fromRawValue<IslandSurfaceMode>(rawValue(mode)), mode);
    }
    EXPECT_EQ(rawValue(Mode::dropTarget), "dropTarget");
    EXPECT_FALSE(fromRawValue<IslandSurfaceMode>("Hidden").has_value());
}
