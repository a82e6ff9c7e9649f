/*
 * Drives the privacy-indicator and brightness side of PrivacyAndHardwareService through simulated
 * microphone, camera and brightness-key monitors and a manually advanced scheduler. A harness
 * wires the service to the simulators and records its privacy, brightness and correction reports
 * in vectors; each test changes simulator state and compares what was recorded. Nothing is
 * observed until start(), and stop() detaches the monitors while the last known state stays
 * readable. Timed behaviour, such as the microphone reconnect back-off and the delayed backlight
 * read, only moves when the test advances the scheduler.
 */
#include "Quillmere/Platform/Simulated/InMemoryDefaultsStore.hpp"
#include "Quillmere/Platform/Simulated/ManualScheduler.hpp"
#include "Quillmere/Platform/Simulated/SimulatedBrightnessKeys.hpp"
#include "Quillmere/Platform/Simulated/SimulatedCalendarSource.hpp"
#include "Quillmere/Platform/Simulated/SimulatedCameraMonitor.hpp"
#include "Quillmere/Platform/Simulated/SimulatedMicrophoneMonitor.hpp"
#include "Quillmere/Services/PrivacyAndHardwareService.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace quillmere {
namespace {

using Privacy = PrivacyIndicatorState;

// Members are declared before service, so the simulators it is built from already exist when it is
// constructed; the callbacks are set in the constructor, before any test calls start().
struct Harness {
    InMemoryDefaultsStore defaults;
    ManualScheduler scheduler;
    SimulatedCalendarSource calendar;
    SimulatedMicrophoneMonitor microphone;
    SimulatedCameraMonitor camera;
    SimulatedBrightnessKeys keys;
    PrivacyAndHardwareService service{
        {defaults, scheduler, calendar, microphone, camera, keys, "Asia/Shanghai"}};
    // Reports are appended in order, so a test can clear a vector before a step and compare
    // exactly what that step caused.
    std::vector<Privacy> privacyReports;
    std::vector<float> brightnessReports;
    std::vector<float> brightnessCorrections;

    Harness() {
        service.onPrivacyChanged = [this](const Privacy& state) { privacyReports.push_back(state); };
        service.onBrightnessChanged = [this](float level) { brightnessReports.push_back(level); };
        service.onBrightnessCorrected = [this](float level) { brightnessCorrections.push_back(level); };
    }
};

TEST(PrivacyAndHardwareServiceHardware, PrivacyFlagsAreReportedOnlyWhenThePairChanges) {
    Harness h;
    h.service.start();
    EXPECT_TRUE(h.microphone.isStarted());
    EXPECT_TRUE(h.camera.isStarted());
    EXPECT_TRUE(h.privacyReports.empty()) << "nothing in use at start is no change";

    struct Step {
        const char* what;
        bool microphone;
        bool camera;
        std::vector<Privacy> reports;
    };
    // Each step sets the microphone first and then the camera, so a step that changes both yields
    // two reports: on "both stop" the pair passes through {false, true} before {false, false}.
    // Setting the values already held, as in "both again", yields none.
    const Step steps[] = {
        {"recording starts", true, false, {{true, false}}},
        {"the camera opens too", true, true, {{true, true}}},
        {"both again", true, true, {}},
        {"both stop", false, false, {{false, true}, {false, false}}},
        {"the camera alone", false, true, {{false, true}}},
        {"the camera closes", false, false, {{false, false}}},
    };
    for (const auto& step : steps) {
        h.privacyReports.clear();
        h.microphone.setRecording(step.microphone);
        h.camera.setInUse(step.camera);
        EXPECT_EQ(h.privacyReports, step.reports) << step.what;
        // privacyState() must match the simulators after every step, including steps that report
        // nothing.
        EXPECT_EQ(h.service.privacyState(), (Privacy{step.microphone, step.camera})) << step.what;
    }
}

TEST(PrivacyAndHardwareServiceHardware, AStartInUseIsReportedAndStopKeepsTheLastStateWithoutListening) {
    Harness h;
    h.microphone.setRecording(true);
    h.camera.setInUse(true);
    EXPECT_TRUE(h.privacyReports.empty()) << "nothing is watched before start";
    // start() reads the monitors' current state, so a pair already in use is reported once, unlike
    // the idle start in the previous test.
    h.service.start();
    EXPECT_EQ(h.service.privacyState(), (Privacy{true, true}));
    EXPECT_EQ(h.privacyReports.back(), (Privacy{true, true}));

    h.service.stop();
    EXPECT_FALSE(h.microphone.isStarted());
    EXPECT_FALSE(h.camera.isStarted());
    EXPECT_FALSE(h.keys.isStarted());
    const auto reports = h.privacyReports.size();
    h.microphone.setRecording(false);
    h.camera.setInUse(false);
    // With the monitors stopped, a manual refresh neither reports nor updates the stored pair.
    h.service.refreshPrivacyIndicators();
    EXPECT_EQ(h.privacyReports.size(), reports);
    EXPECT_EQ(h.service.privacyState(), (Privacy{true, true})) << "the last state stays";

    // Restarting reads the monitors again, so the change made while stopped is picked up and
    // reported.
    h.service.start();
    EXPECT_EQ(h.service.privacyState(), (Privacy{false, false}));
    EXPECT_EQ(h.privacyReports.back(), (Privacy{false, false}));
}

TEST(PrivacyAndHardwareServiceHardware, ALostSoundServerClearsTheMicrophoneAndIsRetriedWithBackOff) {
    Harness h;
    h.service.start();
    h.microphone.setRecording(true);
    // Losing the server while recording clears the microphone flag at once, before any retry runs.
    h.microphone.setServerRunning(false);
    EXPECT_EQ(h.service.privacyState(), (Privacy{false, false}));

    // Tries at 0.5, 1.5 (1 later), 3.5 (2 later) and 7.5 s (4 later).
    const struct {
        double advance;
        int attempts;
    } tries[] = {{0.49, 0}, {0.01, 1}, {0.99, 1}, {0.01, 2}, {2.0, 3}, {4.0, 4}};
    for (const auto& t : tries) {
        h.scheduler.advance(t.advance);
        EXPECT_EQ(h.microphone.connectAttempts(), t.attempts)
            << "at " << h.scheduler.now().secondsSinceReference;
    }

    // The refresh button tries at once; a server that is back resets the back-off.
    h.microphone.setServerRunning(true);
    // The refresh also asks the camera to refresh once, and the reconnected microphone still sees
    // the recording set earlier, hence {true, false}.
    h.service.refreshPrivacyIndicators();
    EXPECT_EQ(h.microphone.connectAttempts(), 5);
    EXPECT_EQ(h.camera.refreshCount(), 1);
    EXPECT_EQ(h.service.privacyState(), (Privacy{true, false}));
    h.scheduler.advance(60);
    EXPECT_EQ(h.microphone.connectAttempts(), 5) << "no retries while connected";
    h.microphone.setServerRunning(false);
    // After a new loss the first retry is again 0.5 s away, not the next doubled interval.
    h.scheduler.advance(0.5);
    EXPECT_EQ(h.microphone.connectAttempts(), 6) << "the back-off starts over";

    h.service.stop();
    h.scheduler.advance(60);
    EXPECT_EQ(h.microphone.connectAttempts(), 6) << "no retries after stop";
}

TEST(PrivacyAndHardwareServiceHardware, WithoutABacklightTheEstimateFollowsTheKeysWithinItsLimits) {
    Harness h;
    // Before start and with no backlight, the estimate begins at 0.72.
    EXPECT_FLOAT_EQ(h.service.estimatedBrightness(), 0.72f);
    h.keys.press(BrightnessKey::up);
    EXPECT_TRUE(h.brightnessReports.empty()) << "keys are not seen before start";
    h.service.start();

    h.keys.press(BrightnessKey::up);
    h.keys.press(BrightnessKey::up);
    ASSERT_EQ(h.brightnessReports.size(), 2u);
    // Each up press adds 0.0625: 0.72 to 0.7825, then 0.845.
    EXPECT_FLOAT_EQ(h.brightnessReports[0], 0.7825f);
    EXPECT_FLOAT_EQ(h.brightnessReports[1], 0.845f);

    for (int i = 0; i < 5; ++i) {
        h.keys.press(BrightnessKey::up);
    }
    // Five more presses give 0.9075 and 0.97, then 1.0 clamped from 1.0325, then 1.0 twice; every
    // press is reported even when the level cannot rise.
    EXPECT_FLOAT_EQ(h.brightnessReports.back(), 1.0f);
    EXPECT_EQ(h.brightnessReports.size(), 7u) << "a press at the top still reports";

    // 16 steps down from 1 would reach 0; it stops at 0.05 and still reports.
    h.brightnessReports.clear();
    for (int i = 0; i < 17; ++i) {
        h.keys.press(BrightnessKey::down);
    }
    ASSERT_EQ(h.brightnessReports.size(), 17u);
    // Counting down from 1.0, report 14 is 1 - 15 × 0.0625 = 0.0625; report 15 would be 0 and is
    // clamped to the 0.05 floor, as is report 16.
    EXPECT_FLOAT_EQ(h.brightnessReports[14], 0.0625f);
    EXPECT_FLOAT_EQ(h.brightnessReports[15], 0.05f);
    EXPECT_FLOAT_EQ(h.brightnessReports[16], 0.05f);
    EXPECT_FLOAT_EQ(h.service.estimatedBrightness(), 0.05f);

    h.service.stop();
    h.keys.press(BrightnessKey::up);
    EXPECT_EQ(h.brightnessReports.size(), 17u) << "nor after stop";
}

TEST(PrivacyAndHardwareServiceHardware,
     WithABacklightEachPressReportsOneStepAtOnceAndTheSettledLevelCorrectsIt) {
    Harness h;
    // With a readable backlight the service starts from its level instead of the 0.72 default.
    h.keys.backlight = 0.5;
    h.service.start();
    EXPECT_FLOAT_EQ(h.service.estimatedBrightness(), 0.5f) << "the backlight's level is the first known";

    // The desktop sets the backlight 0.1 s after each key, in steps of its own.
    struct Case {
        const char* what;
        BrightnessKey key;
        double backlightAfter;
        float reported;
        std::vector<float> corrections;
    };
    // Each press moves the estimate by 0.0625 at once, and the settled backlight, raised to the
    // 0.05 floor, is then compared with it. 0.5625 matches, so there is no correction; 0.625
    // against 0.6625 corrects to 0.6625; 0.6 against 0.01 corrects to 0.05; the next down press is
    // already held at 0.05 and the settled 0.01 floors to the same value, so nothing is corrected.
    const Case cases[] = {
        {"the desktop's step is ours", BrightnessKey::up, 0.5625, 0.5625f, {}},
        {"the desktop steps by a tenth", BrightnessKey::up, 0.6625, 0.625f, {0.6625f}},
        {"down to the floor", BrightnessKey::down, 0.01, 0.6f, {0.05f}},
        {"the desktop ignores the key", BrightnessKey::down, 0.01, 0.05f, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        h.brightnessReports.clear();
        h.brightnessCorrections.clear();
        h.keys.press(c.key);
        EXPECT_EQ(h.brightnessReports, std::vector<float>{c.reported}) << "one report, at once";
        h.scheduler.advance(0.1);
        h.keys.backlight = c.backlightAfter;
        // Waiting the settle interval after the backlight changes lets the delayed read run; its
        // result goes to onBrightnessCorrected, never to another brightness report.
        h.scheduler.advance(PrivacyAndHardwareService::backlightSettleSeconds);
        EXPECT_EQ(h.brightnessReports.size(), 1u) << "the settled level is no new press";
        EXPECT_EQ(h.brightnessCorrections, c.corrections);
    }

    // A burst of presses is read once, after the last.
    h.brightnessReports.clear();
    h.brightnessCorrections.clear();
    h.keys.backlight = 0.05;
    for (int i = 0; i < 4; ++i) {
        h.keys.press(BrightnessKey::up);
        h.scheduler.advance(0.1);
    }
    // Starting from the corrected 0.05, four presses add 0.0625 each; the settled 0.3 equals the
    // last estimate, so no correction follows.
    EXPECT_EQ(h.brightnessReports, (std::vector<float>{0.1125f, 0.175f, 0.2375f, 0.3f}));
    h.keys.backlight = 0.3;
    h.scheduler.advance(PrivacyAndHardwareService::backlightSettleSeconds);
    EXPECT_TRUE(h.brightnessCorrections.empty());

    // A backlight that goes away leaves the estimate to go on from the last level.
    h.keys.backlight.reset();
    h.keys.press(BrightnessKey::up);
    EXPECT_FLOAT_EQ(h.brightnessReports.back(), 0.3625f);
    h.scheduler.advance(1);
    EXPECT_TRUE(h.brightnessCorrections.empty());
}

TEST(PrivacyAndHardwareServiceHardware, KeysThatCannotBeSeenLeaveThePrivacyDotsWorking) {
    Harness h;
    // The key source refuses to start, yet start() still watches the microphone and camera.
    h.keys.unavailable = true;
    h.service.start();
    h.microphone.setRecording(true);
    EXPECT_EQ(h.privacyReports, (std::vector<Privacy>{{true, false}}));
    h.keys.press(BrightnessKey::up);
    EXPECT_TRUE(h.brightnessReports.empty());
}

} // namespace
} // namespace quillmere
