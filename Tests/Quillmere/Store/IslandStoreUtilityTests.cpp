/*
 * Tests how the island store turns its utility services (focus timer, hot keys, clipboard watcher,
 * keep-awake, shelf, item sending, headsets, privacy sensors, brightness keys, calendar and
 * application events) into alerts, persisted settings and expansion changes. Each test builds a
 * UtilityStore, drives a simulated input on the platform, moves the simulated scheduler forward
 * when time matters, and then reads the store back. Settings edits go through the store's own
 * setter, and stored() reloads them from the defaults so that persistence is checked. Several
 * tests stop the store and then confirm that later platform events no longer change it.
 */
#include "StoreHarness.hpp"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::testing;
using Kind = TransientAlertKind;

namespace {

// A started store; `settings` changes go through the store's hook.
struct UtilityStore : StoreHarness {
    // The base harness is built before this member is initialised, so make() finds the simulated
    // platform ready. The store exists here but is not started until the constructor body runs.
    IslandStore& store = make();
    // Settings are edited before start(), so the store starts with them already in effect rather
    // than reacting to a later change.
    explicit UtilityStore(const std::function<void(IslandSettings&)>& before = nullptr) {
        if (before) {
            change(before);
        }
        store.start();
    }
    void change(const std::function<void(IslandSettings&)>& edit) {
        // Copies the current settings, edits the copy, and hands the whole copy back. The setter
        // is therefore the single path through which every setting change reaches the store.
        IslandSettings next = store.settings();
        edit(next);
        store.setSettings(next);
    }
    // Reloads from the defaults under the store's key instead of reading store.settings(), so a
    // passing check proves the value was written out and not just held in memory.
    IslandSettings stored() const { return IslandSettings::load(defaults.data(IslandStore::defaultsKey)); }
    // Yields nullptr when no alert is active. Otherwise it returns whatever the alert's kind gives
    // for K, which lets a test ask for a specific kind of alert.
    template <typename K> const K* alert() const {
        return store.activeAlert() ? store.activeAlert()->kind.get<K>() : nullptr;
    }
    // Gives 0 with no alert, so a duration check fails cleanly instead of dereferencing an empty
    // alert.
    double alertDuration() const { return store.activeAlert() ? store.activeAlert()->duration : 0; }
};

TEST(IslandStoreUtilities, TheFocusKeyStartsPausesAndResumesTheTwentyFiveMinuteTimer) {
    // Both switches start off, so the single key press must turn on the island and the timer
    // module as well as the timer itself.
    UtilityStore s([](IslandSettings& x) {
        x.isEnabled = false;
        x.enableTimerModule = false;
    });
    s.store.setIsExpanded(true);
    s.hotKeys.press(PhysicalKey::t);
    // 1500 seconds is 25 minutes, and the timer starts with that full amount remaining.
    EXPECT_EQ(s.store.timer(), TimerSnapshot::make(true, true, 1500, 1500, "25 分钟专注"));
    EXPECT_TRUE(s.stored().isEnabled) << "switched on, persistently";
    EXPECT_TRUE(s.stored().enableTimerModule);
    EXPECT_FALSE(s.store.isExpanded());
    // After two simulated seconds the store shows 1500 − 2 = 1498.
    s.scheduler.advance(2);
    EXPECT_EQ(s.store.timer().remainingSeconds, 1498) << "the store follows every tick";

    s.hotKeys.press(PhysicalKey::t);
    EXPECT_FALSE(s.store.timer().isRunning);
    // While paused, five more seconds pass and the store still shows 1498. A third press resumes
    // from there and keeps the same title.
    s.scheduler.advance(5);
    EXPECT_EQ(s.store.timer().remainingSeconds, 1498);
    s.hotKeys.press(PhysicalKey::t);
    EXPECT_TRUE(s.store.timer().isRunning);
    EXPECT_EQ(s.store.timer().title, "25 分钟专注");
}

TEST(IslandStoreUtilities, AFinishedTimerChimesAndRaisesItsAlertOnlyWhileTheIslandIsOn) {
    UtilityStore s;
    // A 5-second countdown that runs for exactly 5 simulated seconds, so it finishes within this
    // advance.
    s.store.timerService().startCountdown(5, "5 秒");
    s.scheduler.advance(5);
    ASSERT_NE(s.alert<Kind::TimerFinished>(), nullptr);
    EXPECT_EQ(s.alert<Kind::TimerFinished>()->title, "5 秒");
    EXPECT_DOUBLE_EQ(s.alertDuration(), 3.4);
    EXPECT_EQ(s.sound.played, (std::vector<std::string>{"complete"}));
    EXPECT_FALSE(s.store.timer().isActive);

    s.store.dismissAlert();
    // With the island off, the second finished countdown raises no alert, yet the played list
    // still grows to two entries.
    s.change([](IslandSettings& x) { x.isEnabled = false; });
    s.store.timerService().startCountdown(5, "quiet");
    s.scheduler.advance(5);
    EXPECT_FALSE(s.store.activeAlert());
    EXPECT_EQ(s.sound.played.size(), 2u) << "the chime still plays";
}

TEST(IslandStoreUtilities, HotKeysFollowTheirSettingAndEachActionDoesItsJob) {
    // Hot keys start disabled, so nothing is grabbed until the setting turns them on. After that
    // the test expects four grabs.
    UtilityStore s([](IslandSettings& x) { x.hotKeysEnabled = false; });
    EXPECT_EQ(s.hotKeys.grabCount(), 0u);
    s.change([](IslandSettings& x) { x.hotKeysEnabled = true; });
    EXPECT_EQ(s.hotKeys.grabCount(), 4u);
    // Changing an unrelated setting must leave the grab count at four. The hot keys are not
    // grabbed a second time.
    s.change([](IslandSettings& x) { x.hoverDelayMs = 400; });
    EXPECT_EQ(s.hotKeys.grabCount(), 4u) << "another setting keeps the same grabs";

    int managerRequests = 0;
    s.store.onOpenManagerRequested = [&] { ++managerRequests; };
    s.hotKeys.press(PhysicalKey::m);
    EXPECT_EQ(managerRequests, 1);
    // Space toggles expansion on one press and off on the next. The i key toggles the island's
    // enabled setting the same way.
    s.hotKeys.press(PhysicalKey::space);
    EXPECT_TRUE(s.store.isExpanded());
    s.hotKeys.press(PhysicalKey::space);
    EXPECT_FALSE(s.store.isExpanded());
    s.hotKeys.press(PhysicalKey::i);
    EXPECT_FALSE(s.store.settings().isEnabled);
    s.hotKeys.press(PhysicalKey::i);
    EXPECT_TRUE(s.store.settings().isEnabled);

    // Stopping the store releases every grab and removes the key handler.
    s.store.stop();
    EXPECT_EQ(s.hotKeys.grabCount(), 0u);
    EXPECT_FALSE(s.hotKeys.hasHandler());
}

TEST(IslandStoreUtilities, TheClipboardIsWatchedWhileTheIslandAndTheSwitchAreOn) {
    UtilityStore s;
    // The watcher switch is off by default, so this copy raises no alert.
    s.clipboard.copyFromElsewhere("ignored: the watcher is off by default");
    EXPECT_FALSE(s.store.activeAlert());
    s.change([](IslandSettings& x) { x.enableClipboardWatcher = true; });
    // The surrounding spaces are trimmed, so both the preview and the stored snippet read "copied
    // elsewhere". The banner lasts 2.0 s.
    s.clipboard.copyFromElsewhere("  copied elsewhere ");
    ASSERT_NE(s.alert<Kind::Clipboard>(), nullptr);
    EXPECT_EQ(s.alert<Kind::Clipboard>()->preview, "copied elsewhere");
    EXPECT_DOUBLE_EQ(s.alertDuration(), 2.0);
    EXPECT_EQ(s.store.recentClipboardSnippets(), (std::vector<std::string>{"copied elsewhere"}));

    s.store.dismissAlert();
    // Turning the island off stops the observation. Turning it back on restores it without
    // touching the watcher switch.
    s.change([](IslandSettings& x) { x.isEnabled = false; });
    EXPECT_FALSE(s.clipboard.isObserved()) << "an island that is off watches nothing";
    s.change([](IslandSettings& x) { x.isEnabled = true; });
    s.clipboard.copyFromElsewhere("again");
    // The snippet list puts the newest entry first.
    EXPECT_EQ(s.store.recentClipboardSnippets(), (std::vector<std::string>{"again", "copied elsewhere"}));
    s.store.stop();
    EXPECT_FALSE(s.clipboard.isObserved());
}

TEST(IslandStoreUtilities, KeepAwakeAndTheShelfReachTheIsland) {
    UtilityStore s;
    // Turning keep-awake on raises an enabled Caffeinate alert and holds exactly one inhibition on
    // the simulated platform.
    s.store.quickToolsService().toggleCaffeinate();
    EXPECT_TRUE(s.store.isCaffeinated());
    ASSERT_NE(s.alert<Kind::Caffeinate>(), nullptr);
    EXPECT_TRUE(s.alert<Kind::Caffeinate>()->enabled);
    EXPECT_EQ(s.keepAwake.held.size(), 1u);

    // The shelf item's title is the last path segment of the file URL.
    s.store.dropShelfService().addFileURLs({"file:///home/ana/a.pdf"});
    ASSERT_EQ(s.store.shelfItems().size(), 1u);
    EXPECT_EQ(s.store.shelfItems()[0].title, "a.pdf");

    s.store.stop();
    EXPECT_TRUE(s.keepAwake.held.empty()) << "stopping gives the inhibition back";
    EXPECT_FALSE(s.store.isCaffeinated());
}

TEST(IslandStoreUtilities, SendingShowsProgressOnlyWhenADeviceTookTheItem) {
    UtilityStore s;
    s.store.dropShelfService().addTextSnippet("meeting notes");
    const ShelfItem item = s.store.shelfItems()[0];

    // The simulated platform offers no receiving device here, so nothing is shared. The store
    // records a status note and raises no alert.
    s.store.sendItemViaAirDropWithHUD(item);
    EXPECT_FALSE(s.store.activeAlert()) << "nothing was sent, so no progress";
    EXPECT_EQ(s.store.lastStatusNote(), "没有可以接收的设备，未能发送");

    // With exactly one target, the item goes to it with no chooser, the alert names the item, and
    // the status note is cleared.
    s.files.oneTarget();
    s.store.sendItemViaAirDropWithHUD(item);
    ASSERT_NE(s.alert<Kind::AirDrop>(), nullptr);
    EXPECT_EQ(s.alert<Kind::AirDrop>()->fileName, "meeting notes");
    EXPECT_EQ(s.store.lastStatusNote(), std::nullopt);
    ASSERT_EQ(s.files.shared.size(), 1u);
    EXPECT_EQ(s.files.shared[0].targetId, "phone") << "the only device, without asking";
}

TEST(IslandStoreUtilities, WithSeveralDevicesTheUserChoosesWhichOneGetsTheItem) {
    UtilityStore s;
    s.store.dropShelfService().addTextSnippet("meeting notes");
    const ShelfItem item = s.store.shelfItems()[0];
    s.files.targets = {{"phone", "Pixel 7"}, {"tablet", "Ana's Tablet"}};
    std::vector<std::string> offered;
    std::optional<std::string> choice;
    // Stands in for the device menu. It records the offered names in order and answers with the
    // current choice, where an empty choice means the menu was closed.
    const auto choose = [&](const std::vector<FileActions::ShareTarget>& targets,
                            std::function<void(const std::optional<std::string>&)> picked) {
        offered.clear();
        for (const auto& target : targets) {
            offered.push_back(target.name);
        }
        picked(choice);
    };

    // The user closes the menu: nothing is sent and nothing is said.
    s.store.sendItemViaAirDropWithHUD(item, choose);
    // Devices are offered in the platform's order. Closing the menu sends nothing and leaves no
    // note or alert.
    EXPECT_EQ(offered, (std::vector<std::string>{"Pixel 7", "Ana's Tablet"}));
    EXPECT_TRUE(s.files.shared.empty());
    EXPECT_FALSE(s.store.activeAlert());
    EXPECT_EQ(s.store.lastStatusNote(), std::nullopt);

    // Picking the second target sends to that id and raises the progress alert.
    choice = "tablet";
    s.store.sendItemViaAirDropWithHUD(item, choose);
    ASSERT_EQ(s.files.shared.size(), 1u);
    EXPECT_EQ(s.files.shared[0].targetId, "tablet");
    EXPECT_NE(s.alert<Kind::AirDrop>(), nullptr);
}

TEST(IslandStoreUtilities, TheSplitDemonstrationRunsMusicBesideAPomodoro) {
    // The timer module starts off, so the demo must switch it on and persist that change.
    UtilityStore s([](IslandSettings& x) { x.enableTimerModule = false; });
    s.store.demoSplitIsland();
    EXPECT_TRUE(s.store.media().isActive);
    // The demo starts music and a 1500-second timer together, raises no alert, and then counts
    // down to 1499 after one second.
    EXPECT_EQ(s.store.timer(), TimerSnapshot::make(true, true, 1500, 1500, "番茄专注"));
    EXPECT_TRUE(s.stored().enableTimerModule);
    EXPECT_FALSE(s.store.activeAlert());
    s.scheduler.advance(1);
    EXPECT_EQ(s.store.timer().remainingSeconds, 1499);
}

} // namespace

namespace {

TEST(IslandStoreDevices, AHeadsetThatConnectsRaisesItsBannerWithItsBatteryAndTheListFollows) {
    // The headset banner switch is on here. The next test covers it being off.
    UtilityStore s([](IslandSettings& x) { x.enableBluetoothHUD = true; });
    EXPECT_TRUE(s.store.bluetoothDevices().empty());
    // The device starts paired but disconnected, with a battery level of 64.
    s.bluetooth.inventory.pairedDevices = {{"AA:BB", "WH-1000XM5", false, 64}};
    s.bluetooth.announceChange();
    ASSERT_EQ(s.store.bluetoothDevices().size(), 1u);
    EXPECT_FALSE(s.store.activeAlert()) << "a device that is only paired raises nothing";

    // The change from disconnected to connected is what raises the banner. It lasts 3.0 s and
    // carries the name and battery level.
    s.bluetooth.inventory.pairedDevices[0].isConnected = true;
    s.bluetooth.announceChange();
    const auto* banner = s.alert<Kind::Bluetooth>();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->name, "WH-1000XM5");
    EXPECT_EQ(banner->battery, 64);
    EXPECT_TRUE(banner->connected);
    EXPECT_DOUBLE_EQ(s.alertDuration(), 3.0);
    EXPECT_TRUE(s.store.bluetoothDevices()[0].isConnected);

    // A new output device asks the stack again at once, without waiting for the poll.
    AudioOutputState output;
    output.connected = true;
    output.device = 1;
    output.sinkName = "alsa_output.pci-0000_00_1f.3.analog-stereo";
    output.description = "扬声器";
    output.channelVolumes = {0.4f, 0.4f};
    // The first output state sets a baseline. The query count is read only after it, so the next
    // check counts just the switch to the headset.
    s.audioOutput.setState(output);
    s.audioOutput.emitChange();
    const int queries = s.bluetooth.queries;
    output.device = 7;
    output.sinkName = "bluez_output.AA_BB.1";
    output.description = "WH-1000XM5";
    // The output changes to a Bluetooth-transport device, and this causes exactly one extra
    // inventory query.
    output.transport = AudioTransport::Bluetooth;
    s.audioOutput.setState(output);
    s.audioOutput.emitChange();
    EXPECT_EQ(s.store.currentAudioDeviceName(), "WH-1000XM5");
    EXPECT_EQ(s.bluetooth.queries, queries + 1);

    s.store.stop();
    // After stop(), a disconnection is not delivered, so the list still shows the device as
    // connected.
    s.bluetooth.inventory.pairedDevices[0].isConnected = false;
    s.bluetooth.announceChange();
    EXPECT_TRUE(s.store.bluetoothDevices()[0].isConnected) << "nothing arrives once stopped";
}

TEST(IslandStoreDevices, TheHeadsetBannerKeepsToItsSwitch) {
    UtilityStore s([](IslandSettings& x) { x.enableBluetoothHUD = false; });
    // The same transition as in the previous test, here with no battery level, raises nothing
    // because the banner switch is off. The device list still updates.
    s.bluetooth.inventory.pairedDevices = {{"AA:BB", "Buds", false, std::nullopt}};
    s.bluetooth.announceChange();
    s.bluetooth.inventory.pairedDevices[0].isConnected = true;
    s.bluetooth.announceChange();
    EXPECT_FALSE(s.store.activeAlert());
    EXPECT_TRUE(s.store.bluetoothDevices()[0].isConnected);
}

} // namespace

namespace {

TEST(IslandStoreDevices, PrivacyDotsBrightnessAndTheDaysPlansReachTheIsland) {
    UtilityStore s([](IslandSettings& x) { x.enableBrightnessHUD = true; });
    // The store holds two to-dos before any task is added.
    EXPECT_EQ(s.store.scheduleItems().size(), 2u) << "the default to-dos, there from the start";

    s.microphone.setRecording(true);
    EXPECT_TRUE(s.store.privacyState().isMicrophoneActive);
    s.camera.setInUse(true);
    EXPECT_TRUE(s.store.privacyState().isCameraActive);
    s.microphone.setRecording(false);
    EXPECT_FALSE(s.store.privacyState().isMicrophoneActive);

    // One step up raises a brightness banner showing 0.7825 for 2.0 s.
    s.brightnessKeys.press(BrightnessKey::up);
    ASSERT_NE(s.alert<Kind::Brightness>(), nullptr);
    EXPECT_FLOAT_EQ(s.alert<Kind::Brightness>()->scalar, 0.7825f);
    EXPECT_DOUBLE_EQ(s.alertDuration(), 2.0);

    // The new task is placed at the front, which brings the count to three.
    s.store.privacyService().addScheduleTask("写周报", "今日");
    ASSERT_EQ(s.store.scheduleItems().size(), 3u);
    EXPECT_EQ(s.store.scheduleItems()[0].title, "写周报");

    const Date now = s.scheduler.now();
    // The event starts 600 s after the simulated now and ends 1500 s after it. Answering the read
    // marks the calendar as authorized.
    s.calendar.events = {{"standup", "站会", Date{now.secondsSinceReference + 600},
                          Date{now.secondsSinceReference + 1500}, false, std::nullopt}};
    s.calendar.answerReads();
    EXPECT_TRUE(s.store.isCalendarAuthorized());
    ASSERT_EQ(s.store.calendarEvents().size(), 1u);
    EXPECT_EQ(s.store.calendarEvents()[0].title, "站会");

    s.store.stop();
    // Once the store is stopped, a new recording state no longer reaches its privacy state.
    s.microphone.setRecording(true);
    EXPECT_FALSE(s.store.privacyState().isMicrophoneActive) << "nothing arrives once stopped";
}

TEST(IslandStoreDevices, OneBrightnessPressIsOneBannerCorrectedInPlaceWhenTheBacklightSettles) {
    UtilityStore s([](IslandSettings& x) { x.enableBrightnessHUD = true; });
    s.brightnessKeys.backlight = 0.5;
    // The privacy service is restarted after the backlight is set to 0.5, so it starts with that
    // level in place.
    s.store.privacyService().stop();
    s.store.privacyService().start();
    s.brightnessKeys.press(BrightnessKey::up);
    ASSERT_NE(s.alert<Kind::Brightness>(), nullptr);
    EXPECT_FLOAT_EQ(s.alert<Kind::Brightness>()->scalar, 0.5625f);
    const UUID id = s.store.activeAlert()->id;

    // The desktop moves the backlight 0.1 s after the key, by a step of its own.
    s.scheduler.advance(0.1);
    s.brightnessKeys.backlight = 0.6;
    // The backlight changes at 0.1 s, and within the next 0.2 s the same banner is updated to 0.6
    // and keeps its id.
    s.scheduler.advance(0.2);
    ASSERT_NE(s.alert<Kind::Brightness>(), nullptr);
    EXPECT_FLOAT_EQ(s.alert<Kind::Brightness>()->scalar, 0.6f);
    EXPECT_EQ(s.store.activeAlert()->id, id) << "the same banner, not a second one";
    // The total is 0.1 + 0.2 + 1.7 = 2.0 s, the banner's duration, so the banner goes at its first
    // due time and is not extended by the correction.
    s.scheduler.advance(1.7);
    EXPECT_FALSE(s.store.activeAlert()) << "it goes when the first one was due";
}

TEST(IslandStoreDevices, TheBrightnessBannerKeepsToItsSwitch) {
    // With the switch off, a key press raises no banner.
    UtilityStore s([](IslandSettings& x) { x.enableBrightnessHUD = false; });
    s.brightnessKeys.press(BrightnessKey::down);
    EXPECT_FALSE(s.store.activeAlert());
}

} // namespace

namespace {

TEST(IslandStoreDevices, LaunchesSwitchesAndUnlocksBecomeTheirBanners) {
    UtilityStore s([](IslandSettings& x) {
        x.enableAppLaunchHUD = true;
        x.enableAppSwitchHUD = true;
        x.enableScreenUnlockHUD = true;
    });
    const ApplicationEventSource gimp{"gimp", "GNU 图像处理程序", {}};
    // A pending launch shows a not-ready banner for 4.0 s. Finishing the launch turns it ready and
    // sets its duration to 2.1 s.
    s.applicationEvents.willLaunch(gimp);
    const auto* launch = s.alert<Kind::AppLaunch>();
    ASSERT_NE(launch, nullptr);
    EXPECT_EQ(launch->appName, "GNU 图像处理程序");
    EXPECT_FALSE(launch->isReady);
    EXPECT_DOUBLE_EQ(s.alertDuration(), 4.0);
    s.applicationEvents.didLaunch(gimp);
    ASSERT_NE(s.alert<Kind::AppLaunch>(), nullptr);
    EXPECT_TRUE(s.alert<Kind::AppLaunch>()->isReady);
    EXPECT_DOUBLE_EQ(s.alertDuration(), 2.1);

    // Five seconds have passed, which is more than 2.1, so the switch banner that follows (1.7 s)
    // has nothing to wait behind.
    s.scheduler.advance(5);
    const ApplicationEventSource files{"org.gnome.Nautilus", "文件", {}};
    s.applicationEvents.didActivate(files);
    ASSERT_NE(s.alert<Kind::AppSwitch>(), nullptr);
    EXPECT_EQ(s.alert<Kind::AppSwitch>()->bundleID, "org.gnome.Nautilus");
    EXPECT_DOUBLE_EQ(s.alertDuration(), 1.7);

    s.store.dismissAlert();
    // While the card is expanded, neither launch nor switch banners appear.
    s.store.setIsExpanded(true);
    s.scheduler.advance(5);
    s.applicationEvents.willLaunch({"vlc", "VLC", {}});
    s.applicationEvents.didActivate(files);
    EXPECT_FALSE(s.store.activeAlert()) << "an open card gets no launch or switch banners";
    s.store.setIsExpanded(false);

    // Unlocking the screen raises the FaceID kind of alert.
    s.applicationEvents.unlockScreen();
    ASSERT_NE(s.alert<Kind::FaceID>(), nullptr);
}

TEST(IslandStoreDevices, NoSwitchBannerCoversALaunchBannerAndTheDemoLaunchesSafari) {
    UtilityStore s([](IslandSettings& x) {
        x.enableAppLaunchHUD = false;
        x.enableAppSwitchHUD = true;
    });
    s.store.setIsExpanded(true);
    // The demo turns the launch banner switch on persistently and collapses the card.
    s.store.demoAppLaunch();
    EXPECT_TRUE(s.stored().enableAppLaunchHUD);
    EXPECT_FALSE(s.store.isExpanded());
    const auto* launch = s.alert<Kind::AppLaunch>();
    ASSERT_NE(launch, nullptr);
    EXPECT_EQ(launch->appName, "Safari 浏览器");
    EXPECT_EQ(launch->bundleID, "com.apple.Safari");
    s.scheduler.advance(5);
    s.applicationEvents.willLaunch({"gimp", "GIMP", {}});
    // Only 3 of the launch banner's 4.0 s have passed, so the switch banner does not replace it.
    s.scheduler.advance(3);
    s.applicationEvents.didActivate({"org.gnome.Nautilus", "文件", {}});
    EXPECT_NE(s.alert<Kind::AppLaunch>(), nullptr) << "the launch banner stays";
}

} // namespace
