// The brightness keys on a private Xvfb, pressed through XTEST by xdotool as a keyboard would,
// and the backlight from a fake sysfs tree.

#include "MediaIntegrationSupport.hpp"
#include "ProcessSupport.hpp"
#include "Quillmere/Platform/Linux/XInput2BrightnessKeys.hpp"
#include "Quillmere/Platform/QtScheduler.hpp"
#include "Quillmere/Platform/Simulated/InMemoryDefaultsStore.hpp"
#include "Quillmere/Platform/Simulated/ManualScheduler.hpp"
#include "Quillmere/Platform/Simulated/SimulatedCalendarSource.hpp"
#include "Quillmere/Platform/Simulated/SimulatedCameraMonitor.hpp"
#include "Quillmere/Platform/Simulated/SimulatedMicrophoneMonitor.hpp"
#include "Quillmere/Services/PrivacyAndHardwareService.hpp"
#include "X11TestSupport.hpp"

#include <QThread>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

constexpr auto up = BrightnessKey::up;
constexpr auto down = BrightnessKey::down;

class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (fs::temp_directory_path() / "quillmere-brightness-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~ScratchDirectory() {
        if (!path.empty()) {
            fs::remove_all(path);
        }
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    // <path>/class/backlight/<name>/<attribute> for each given attribute.
    void addBacklight(const std::string& name, const std::map<std::string, std::string>& attributes) const {
        const auto device = path / "class" / "backlight" / name;
        fs::create_directories(device);
        for (const auto& [attribute, value] : attributes) {
            std::ofstream(device / attribute) << value << "\n";
        }
    }

    fs::path path;
};

TEST(XInput2BrightnessKeysBacklight, TheDesktopsChoiceOfBacklightAsAFraction) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::map<std::string, std::string>>> devices;
        std::optional<double> level;
    };
    const Case cases[] = {
        {"no backlight", {}, std::nullopt},
        {"one", {{"intel_backlight", {{"actual_brightness", "300"}, {"max_brightness", "1000"}}}}, 0.3},
        {"firmware before raw",
         {{"a_raw", {{"type", "raw"}, {"actual_brightness", "1"}, {"max_brightness", "4"}}},
          {"z_firmware", {{"type", "firmware"}, {"actual_brightness", "3"}, {"max_brightness", "4"}}}},
         0.75},
        {"platform before raw",
         {{"a_raw", {{"type", "raw"}, {"actual_brightness", "1"}, {"max_brightness", "4"}}},
          {"b_platform", {{"type", "platform"}, {"actual_brightness", "2"}, {"max_brightness", "4"}}}},
         0.5},
        {"without actual_brightness, the requested one",
         {{"x", {{"brightness", "7"}, {"max_brightness", "10"}}}},
         0.7},
        {"a maximum of 0 is no backlight",
         {{"x", {{"actual_brightness", "0"}, {"max_brightness", "0"}}}},
         std::nullopt},
        {"unreadable numbers are no backlight",
         {{"x", {{"actual_brightness", "lots"}, {"max_brightness", "10"}}}},
         std::nullopt},
        {"an unreadable one gives way to the next",
         {{"a", {{"type", "firmware"}, {"max_brightness", "10"}}},
          {"b", {{"actual_brightness", "5"}, {"max_brightness", "10"}}}},
         0.5},
        {"above the maximum is full", {{"x", {{"actual_brightness", "12"}, {"max_brightness", "10"}}}}, 1.0},
    };
    for (const auto& c : cases) {
        ScratchDirectory sysfs;
        ASSERT_FALSE(sysfs.path.empty());
        for (const auto& [name, attributes] : c.devices) {
            sysfs.addBacklight(name, attributes);
        }
        const auto level = XInput2BrightnessKeys::readBacklight(sysfs.path.string());
        ASSERT_EQ(level.has_value(), c.level.has_value()) << c.what;
        if (level) {
            EXPECT_DOUBLE_EQ(*level, *c.level) << c.what;
        }
    }
}

class XInput2BrightnessKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_PROGRAMS("Xvfb", "xdotool");
        ASSERT_TRUE(ensureGuiApplication());
        ASSERT_FALSE(sysfs.path.empty());
        server.emplace("1024x768x24");
        ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
    }

    // Runs an X client (xdotool, xset, ...) on the private server, with no session bus to find.
    void run(const std::vector<std::string>& argv) {
        const auto result = runProcess(
            argv, {{"DISPLAY", server->display()},
                   {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (sysfs.path / "no-session-bus").string()}});
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->exitStatus, 0) << argv.front() << ": " << result->err;
    }
    void xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        run(arguments);
    }

    ScratchDirectory sysfs;
    std::optional<PrivateXServer> server;
    QtScheduler scheduler;
};

TEST_F(XInput2BrightnessKeysTest, BothKeysArriveOnTheMainThreadAndOtherKeysDoNot) {
    XInput2BrightnessKeys keys(scheduler, server->display(), sysfs.path.string());
    std::vector<BrightnessKey> pressed;
    bool onMainThread = true;
    ASSERT_TRUE(keys.start([&](BrightnessKey key) {
        pressed.push_back(key);
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
    }));
    xdotool({"key", "XF86MonBrightnessUp", "a", "XF86KbdBrightnessUp", "XF86MonBrightnessDown"});
    ASSERT_TRUE(waitUntil([&] { return pressed.size() >= 2; }));
    EXPECT_EQ(pressed, (std::vector<BrightnessKey>{up, down}));
    EXPECT_TRUE(onMainThread);

    // Not after stop, and again after a new start; the later press proves the earlier had its chance.
    keys.stop();
    xdotool({"key", "XF86MonBrightnessUp"});
    ASSERT_TRUE(keys.start([&](BrightnessKey key) { pressed.push_back(key); }));
    xdotool({"key", "XF86MonBrightnessDown"});
    ASSERT_TRUE(waitUntil([&] { return pressed.size() >= 3; }));
    EXPECT_EQ(pressed, (std::vector<BrightnessKey>{up, down, down}));
}

TEST_F(XInput2BrightnessKeysTest, AHeldKeyRepeatsUntilItIsReleased) {
    XInput2BrightnessKeys keys(scheduler, server->display(), sysfs.path.string());
    std::vector<BrightnessKey> pressed;
    ASSERT_TRUE(keys.start([&](BrightnessKey key) { pressed.push_back(key); }));
    xdotool({"keydown", "XF86MonBrightnessUp"});
    EXPECT_TRUE(waitUntil([&] { return pressed.size() >= 4; })) << "the press and its repeats";
    xdotool({"keyup", "XF86MonBrightnessUp"});
    xdotool({"key", "XF86MonBrightnessDown"});
    ASSERT_TRUE(waitUntil([&] { return !pressed.empty() && pressed.back() == down; }));
    // One more press, well after the release: no repeat of the released key comes between.
    xdotool({"key", "XF86MonBrightnessDown"});
    ASSERT_TRUE(waitUntil([&] { return std::count(pressed.begin(), pressed.end(), down) == 2; }));
    const auto firstDown = std::find(pressed.begin(), pressed.end(), down);
    EXPECT_TRUE(std::all_of(pressed.begin(), firstDown, [](BrightnessKey key) { return key == up; }));
    EXPECT_TRUE(std::all_of(firstDown, pressed.end(), [](BrightnessKey key) { return key == down; }));
}

// On the scheduler's clock, so the pace is exact: a held key repeats after the server's delay and
// then at its interval, as `xset r rate` set them before the start and again while it runs.
TEST_F(XInput2BrightnessKeysTest, AHeldKeyRepeatsAtThePaceTheServerIsSetTo) {
    QUILLMERE_REQUIRE_PROGRAMS("xset");
    // The server starts afresh when its last client leaves; this one keeps the setting until
    // the keys start.
    const X11TestConnection client(server->display());
    ASSERT_TRUE(client.connected());
    run({"xset", "r", "rate", "200", "10"});
    ManualScheduler clock;
    XInput2BrightnessKeys keys(clock, server->display(), sysfs.path.string());
    std::vector<BrightnessKey> pressed;
    ASSERT_TRUE(keys.start([&](BrightnessKey key) { pressed.push_back(key); }));

    // Holds the key and steps the clock: the press alone until just before the delay, a repeat
    // just after it, then one more per interval. Nothing after the release.
    const auto hold = [&](const char* key, KeyRepeatTiming timing) {
        pressed.clear();
        xdotool({"keydown", key});
        ASSERT_TRUE(waitUntil([&] { return pressed.size() == 1; })) << "the press";
        clock.advance(timing.delaySeconds - 0.01);
        EXPECT_EQ(pressed.size(), 1u) << "before the delay";
        clock.advance(0.02);
        EXPECT_EQ(pressed.size(), 2u) << "after the delay";
        clock.advance(timing.intervalSeconds);
        clock.advance(timing.intervalSeconds);
        EXPECT_EQ(pressed.size(), 4u) << "one per interval";
        xdotool({"keyup", key});
        ASSERT_TRUE(waitUntil([&] { return clock.pendingCount() == 0; })) << "the release";
        clock.advance(1);
        EXPECT_EQ(pressed.size(), 4u) << "after the release";
    };

    EXPECT_EQ(keys.repeatTiming(), (KeyRepeatTiming{0.2, 0.1})) << "read at the start";
    hold("XF86MonBrightnessUp", {0.2, 0.1});

    run({"xset", "r", "rate", "500", "25"});
    EXPECT_TRUE(waitUntil([&] {
        return keys.repeatTiming() == KeyRepeatTiming{0.5, 0.04};
    })) << "a change while it runs";
    hold("XF86MonBrightnessDown", {0.5, 0.04});
    EXPECT_EQ(pressed, std::vector<BrightnessKey>(4, down));
}

// Hearing of the repeat pace must not cost the keymap's changes: one moved by xmodmap, and a whole
// new keyboard description as setxkbmap loads.
TEST_F(XInput2BrightnessKeysTest, KeymapChangesWhileItRunsAreFollowed) {
    QUILLMERE_REQUIRE_PROGRAMS("xmodmap", "setxkbmap");
    XInput2BrightnessKeys keys(scheduler, server->display(), sysfs.path.string());
    std::vector<BrightnessKey> pressed;
    ASSERT_TRUE(keys.start([&](BrightnessKey key) { pressed.push_back(key); }));

    // Brightness-up leaves its usual key (233 in the server's default keymap) for key 200.
    run({"xmodmap", "-e", "keycode 233 = NoSymbol", "-e", "keycode 200 = XF86MonBrightnessUp"});
    xdotool({"key", "XF86MonBrightnessUp"});
    ASSERT_TRUE(waitUntil([&] { return pressed.size() == 1; })) << "the key it moved to";

    // The default keymap again, loaded whole: brightness-up is back on key 233.
    run({"setxkbmap", "us"});
    xdotool({"key", "XF86MonBrightnessUp"});
    ASSERT_TRUE(waitUntil([&] { return pressed.size() == 2; })) << "the key it came back to";
    EXPECT_EQ(pressed, (std::vector<BrightnessKey>{up, up}));
}

TEST_F(XInput2BrightnessKeysTest, OnePressIsOneReportCorrectedWhenTheBacklightFollows) {
    XInput2BrightnessKeys keys(scheduler, server->display(), sysfs.path.string());
    InMemoryDefaultsStore defaults;
    SimulatedCalendarSource calendar;
    SimulatedMicrophoneMonitor microphone;
    SimulatedCameraMonitor camera;
    PrivacyAndHardwareService service(
        {defaults, scheduler, calendar, microphone, camera, keys, "Asia/Shanghai"});
    std::vector<float> levels;
    std::vector<float> corrections;
    service.onBrightnessChanged = [&](float level) { levels.push_back(level); };
    service.onBrightnessCorrected = [&](float level) { corrections.push_back(level); };

    // Without a backlight, the estimate alone.
    service.start();
    xdotool({"key", "XF86MonBrightnessUp"});
    ASSERT_TRUE(waitUntil([&] { return levels.size() == 1; }));
    EXPECT_FLOAT_EQ(levels[0], 0.7825f);
    service.stop();

    // The desktop sets the backlight only after the key: while the press is reported, the
    // backlight still shows the level before it.
    const auto setBacklight = [&](int level) {
        sysfs.addBacklight(
            "acpi_video0",
            {{"type", "firmware"}, {"actual_brightness", std::to_string(level)}, {"max_brightness", "20"}});
    };
    setBacklight(10);
    levels.clear();
    service.start();
    xdotool({"key", "XF86MonBrightnessUp"});
    ASSERT_TRUE(waitUntil([&] { return levels.size() == 1; }));
    EXPECT_FLOAT_EQ(levels[0], 0.5625f) << "one step from the backlight's level";
    setBacklight(12);
    ASSERT_TRUE(waitUntil([&] { return corrections.size() == 1; }));
    EXPECT_FLOAT_EQ(corrections[0], 0.6f) << "the desktop's own step";
    // The next press goes on from there; the correction was no press of its own.
    xdotool({"key", "XF86MonBrightnessDown"});
    ASSERT_TRUE(waitUntil([&] { return levels.size() == 2; }));
    EXPECT_FLOAT_EQ(levels[1], 0.5375f);
    service.stop();
}

} // namespace
