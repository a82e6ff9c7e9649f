#include "StoreHarness.hpp"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::testing;
using Mode = IslandSurfaceMode;

TEST(IslandStoreHooks, SettingsAreClampedPersistedOnceAndRecomputed) {
    StoreHarness h;
    IslandStore& store = h.make();
    h.resetCounts();

    IslandSettings wild = store.settings();
    wild.hoverDelayMs = 5000;
    store.setSettings(wild);
    EXPECT_EQ(store.settings().hoverDelayMs, 600);
    EXPECT_EQ(h.writes(), 1) << "only the clamped value reaches the defaults store";
    EXPECT_EQ(IslandSettings::decode(*h.defaults.data(IslandStore::defaultsKey))->hoverDelayMs, 600);
    EXPECT_EQ(h.layoutUpdates, 1);

    // An unchanged value does not notify, but is still written and recomputed.
    h.resetCounts();
    store.setSettings(store.settings());
    EXPECT_EQ(h.writes(), 1);
    EXPECT_EQ(h.layoutUpdates, 1);
    EXPECT_TRUE(h.notifications.empty());

    // The stored settings are what the next store starts from.
    StoreHarness again;
    again.defaults.setData(IslandStore::defaultsKey, *h.defaults.data(IslandStore::defaultsKey));
    EXPECT_EQ(again.make().settings().hoverDelayMs, 600);
    EXPECT_EQ(again.writes(), 1) << "creation reads, it does not write back";
}

// Settings that do not load (a newer version's option, a wrong type, a number JSON cannot hold)
// give the defaults; the next change must not take the user's record with it.
TEST(IslandStoreHooks, UnreadableStoredSettingsAreKeptAsideBeforeAChangeReplacesThem) {
    std::string valid = IslandSettings{}.encoded();
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = valid;
        return text.replace(text.find(from), from.size(), to);
    };
    const std::string cases[] = {
        replaced("\"mountMode\":\"floatingCapsule\"", "\"mountMode\":\"dynamicNotch\""),
        replaced("\"isEnabled\":true", "\"isEnabled\":\"yes\""),
        replaced("\"scaleFactor\":1", "\"scaleFactor\":NaN"),
        valid.substr(0, valid.size() / 2),
    };
    const std::string copyKey = std::string(IslandStore::defaultsKey) + ".unreadable-1";
    for (const std::string& stored : cases) {
        SCOPED_TRACE(stored);
        StoreHarness h;
        h.defaults.setData(IslandStore::defaultsKey, stored);
        EXPECT_EQ(h.make().settings(), IslandSettings{});
        h.make(); // a second start without a change keeps no second copy
        IslandSettings changed = h.store->settings();
        changed.verticalOffset = 12;
        h.store->setSettings(changed);
        EXPECT_EQ(IslandSettings::load(h.defaults.data(IslandStore::defaultsKey)), changed);
        EXPECT_EQ(h.defaults.data(copyKey), stored) << "the unreadable record is kept";
        EXPECT_FALSE(h.defaults.data(std::string(IslandStore::defaultsKey) + ".unreadable-2"));
    }
    StoreHarness h;
    h.defaults.setData(IslandStore::defaultsKey, valid);
    h.make();
    EXPECT_FALSE(h.defaults.data(copyKey)) << "a readable record is not copied";
}

TEST(IslandStoreHooks, WhichAssignmentsRecompute) {
    StoreHarness h;
    IslandStore& store = h.make();
    struct Case {
        const char* name;
        std::function<void()> assign;
        int layoutUpdates;
    };
    const Case cases[] = {
        {"hovering, unchanged", [&] { store.setIsHoveringIsland(false); }, 1},
        {"wake zone, unchanged", [&] { store.setIsHoveringWakeZone(false); }, 1},
        {"dragging, unchanged", [&] { store.setIsDraggingFilesAtTop(false); }, 1},
        {"expanded, unchanged", [&] { store.setIsExpanded(false); }, 1},
        {"full screen, unchanged", [&] { store.setIsFullscreenHidden(false); }, 0},
        {"full screen, changed", [&] { store.setIsFullscreenHidden(true); }, 1},
        {"tab while collapsed", [&] { store.setSelectedTab(ExpandedTab::timer); }, 0},
        {"a plain field", [&] { store.setIsCaffeinated(true); }, 0},
    };
    for (const auto& c : cases) {
        h.resetCounts();
        c.assign();
        EXPECT_EQ(h.layoutUpdates, c.layoutUpdates) << c.name;
    }
    store.setIsExpanded(true);
    h.resetCounts();
    store.setSelectedTab(ExpandedTab::shelf);
    EXPECT_EQ(h.layoutUpdates, 1) << "the tab changes the card's size while expanded";
}

TEST(IslandStoreHooks, ARecomputeThatChangesNothingEmitsNothing) {
    StoreHarness h;
    IslandStore& store = h.make();
    store.setMedia(MediaPlaybackSnapshot::make({.isActive = true,
                                                .isPlaying = true,
                                                .title = "Song",
                                                .artist = "A",
                                                .album = "",
                                                .progress = std::nullopt,
                                                .elapsedSeconds = 3,
                                                .durationSeconds = 200,
                                                .audioQualityBadge = "STEREO",
                                                .accentColor = IslandRGBColor::defaultAccent,
                                                .secondaryColor = IslandRGBColor::defaultAccent,
                                                .sourceAppName = "Spotify",
                                                .sourceBundleID = std::nullopt,
                                                .isDemoMode = false,
                                                .demoTrackIndex = 0}));
    store.recomputeState();
    ASSERT_EQ(store.resolvedState().surfaceMode, Mode::compact);
    h.resetCounts();
    store.setIsHoveringIsland(true);
    store.setIsHoveringIsland(true);
    store.recomputeState();
    EXPECT_EQ(h.notifications, std::vector<StoreField>{StoreField::isHoveringIsland});
    EXPECT_EQ(h.layoutUpdates, 3) << "the window controller hears of every recomputation";
}

TEST(IslandStoreState, PrivacyReachesTheIslandOnlyWhenIndicatorsAreOn) {
    StoreHarness h;
    IslandSettings autoHide;
    autoHide.idleBehavior = IdleBehavior::autoHide;
    h.defaults.setData(IslandStore::defaultsKey, autoHide.encoded());
    IslandStore& store = h.make();
    EXPECT_EQ(store.resolvedState().surfaceMode, Mode::hidden);

    store.setPrivacyState({false, true});
    store.recomputeState();
    EXPECT_EQ(store.resolvedState().surfaceMode, Mode::idle);
    EXPECT_EQ(store.layoutMetrics().pillWidth, 148) << "the privacy dots widen the idle pill";

    IslandSettings off = store.settings();
    off.enablePrivacyIndicators = false;
    store.setSettings(off);
    EXPECT_EQ(store.resolvedState().surfaceMode, Mode::hidden);
}

TEST(IslandStoreScreens, TargetScreenAndDescriptors) {
    const PlatformScreen laptop = screen(7, Rect{0, 0, 1512, 982}, 37, "内建视网膜显示器");
    const PlatformScreen external = screen(9, Rect{1512, -200, 2560, 1440}, 0, "DELL U2720Q");
    struct Case {
        const char* name;
        std::vector<PlatformScreen> screens;
        std::optional<std::uint32_t> main;
        std::optional<std::uint32_t> preferred;
        std::uint32_t targetID;
        double menuBar;
    };
    const Case cases[] = {
        {"main screen", {laptop, external}, 9, std::nullopt, 9, 24},
        {"preferred beats main", {laptop, external}, 7, 9, 9, 24},
        {"unplugged preferred falls back to main", {laptop}, 7, 9, 7, 37},
        {"no main number: the first screen is main", {external, laptop}, std::nullopt, std::nullopt, 9, 24},
        {"no screen at all", {}, std::nullopt, std::nullopt, 0, 30},
    };
    for (const auto& c : cases) {
        StoreHarness h;
        h.screens.setScreens(c.screens, c.main);
        if (c.preferred) {
            IslandSettings s;
            s.preferredScreenID = c.preferred;
            h.defaults.setData(IslandStore::defaultsKey, s.encoded());
        }
        IslandStore& store = h.make();
        const ScreenDescriptor target = store.targetScreen();
        EXPECT_EQ(target.id, c.targetID) << c.name;
        EXPECT_EQ(target.menuBarHeight, c.menuBar) << c.name;
        EXPECT_EQ(store.layoutMetrics().canvasRect.x, std::round(target.frame.midX() - 440)) << c.name;
    }

    StoreHarness h;
    h.screens.setScreens({screen(std::nullopt, Rect{0, 0, 1439.5, 899.4}, 30), external}, std::nullopt);
    IslandStore& store = h.make();
    ASSERT_EQ(store.availableScreens().size(), 2u);
    EXPECT_EQ(store.availableScreens()[0].id, 0u) << "a screen without a number takes its position";
    EXPECT_EQ(store.availableScreens()[0].resolutionText, "1440 x 899");
    EXPECT_TRUE(store.availableScreens()[0].isMain);
    EXPECT_FALSE(store.availableScreens()[1].isMain);

    // Plugging the preferred screen back in moves the island back there.
    IslandSettings s = store.settings();
    s.preferredScreenID = 5;
    store.setSettings(s);
    EXPECT_EQ(store.targetScreen().id, 0u);
    h.screens.setScreens({screen(5, Rect{-1920, 0, 1920, 1080}, 30), external}, 9);
    h.notifications.clear();
    store.refreshScreens();
    EXPECT_EQ(store.targetScreen().id, 5u);
    EXPECT_EQ(store.layoutMetrics().canvasRect, (Rect{-1400, 580, 880, 500}));
    EXPECT_NE(std::find(h.notifications.begin(), h.notifications.end(), StoreField::availableScreens),
              h.notifications.end());
}

TEST(IslandStoreScreens, CreationWithoutScreensUsesTheFallbackFrame) {
    StoreHarness h;
    h.screens.setScreens({}, std::nullopt);
    IslandStore& store = h.make();
    EXPECT_EQ(store.targetScreen(), ScreenDescriptor::fallback());
    EXPECT_EQ(store.layoutMetrics().canvasRect, (Rect{280, 400, 880, 500}));
    EXPECT_EQ(store.telemetry().totalMemoryGB, 16.0);
    EXPECT_EQ(store.telemetry().timestamp, h.scheduler.now());
}

TEST(IslandStoreCard, Operations) {
    using Tab = ExpandedTab;
    struct Case {
        const char* name;
        bool enabled;
        std::function<void(IslandStore&)> prepare;
        std::function<void(IslandStore&)> act;
        bool expanded, pinned;
        Tab tab;
    };
    const auto withMedia = [](IslandStore& s) {
        MediaPlaybackSnapshot m = MediaPlaybackSnapshot::idle();
        m.isActive = true;
        s.setMedia(m);
        s.recomputeState();
    };
    const auto withCall = [](IslandStore& s) { s.acceptIncomingCall("妈妈", "手机"); };
    const auto nothing = [](IslandStore&) {};
    const Case cases[] = {
        {"smart expand picks the media page", true, withMedia, [](auto& s) { s.expandSmartlyIfNeeded(); },
         true, false, Tab::media},
        {"smart expand on a call opens the control centre", true, withCall,
         [](auto& s) { s.expandSmartlyIfNeeded(); }, true, false, Tab::controlCenter},
        {"smart expand with nothing keeps the tab", true, [](auto& s) { s.setSelectedTab(Tab::schedule); },
         [](auto& s) { s.expandSmartlyIfNeeded(); }, true, false, Tab::schedule},
        {"toggle with a tab switches and stays open", true, [](auto& s) { s.toggleExpanded(Tab::media); },
         [](auto& s) { s.toggleExpanded(Tab::timer); }, true, false, Tab::timer},
        {"toggle without a tab closes and unpins", true, [](auto& s) { s.togglePinExpanded(); },
         [](auto& s) { s.toggleExpanded(); }, false, false, Tab::media},
        {"pinning opens", true, nothing, [](auto& s) { s.togglePinExpanded(); }, true, true, Tab::media},
        {"unpinning leaves the card open", true, [](auto& s) { s.togglePinExpanded(); },
         [](auto& s) { s.togglePinExpanded(); }, true, false, Tab::media},
        {"cycle forward wraps", true, [](auto& s) { s.setSelectedTab(Tab::controlCenter); },
         [](auto& s) { s.cycleExpandedTab(true); }, false, false, Tab::media},
        {"cycle backward wraps", true, nothing, [](auto& s) { s.cycleExpandedTab(false); }, false, false,
         Tab::controlCenter},
        {"cycle forward", true, [](auto& s) { s.setSelectedTab(Tab::timer); },
         [](auto& s) { s.cycleExpandedTab(true); }, false, false, Tab::schedule},
        {"disabled: toggle does nothing", false, nothing, [](auto& s) { s.toggleExpanded(Tab::timer); },
         false, false, Tab::media},
        {"disabled: smart expand does nothing", false, withMedia, [](auto& s) { s.expandSmartlyIfNeeded(); },
         false, false, Tab::media},
        {"disabled: collapse still closes", false,
         [](auto& s) {
             s.setIsPinnedExpanded(true);
             s.setIsExpanded(true);
         },
         [](auto& s) { s.collapseExpanded(); }, false, false, Tab::media},
    };
    for (const auto& c : cases) {
        StoreHarness h;
        IslandSettings s;
        s.isEnabled = c.enabled;
        h.defaults.setData(IslandStore::defaultsKey, s.encoded());
        IslandStore& store = h.make();
        c.prepare(store);
        c.act(store);
        EXPECT_EQ(store.isExpanded(), c.expanded) << c.name;
        EXPECT_EQ(store.isPinnedExpanded(), c.pinned) << c.name;
        EXPECT_EQ(store.selectedTab(), c.tab) << c.name;
    }
}

TEST(IslandStoreCard, SwitchingOffClosesEverythingAndPersists) {
    StoreHarness h;
    IslandStore& store = h.make();
    store.togglePinExpanded();
    store.toggleFocusMode();
    ASSERT_TRUE(store.activeAlert());
    store.toggleIslandEnabled();
    EXPECT_FALSE(store.settings().isEnabled);
    EXPECT_FALSE(store.isExpanded());
    EXPECT_FALSE(store.isPinnedExpanded());
    EXPECT_FALSE(store.activeAlert());
    EXPECT_EQ(store.resolvedState().surfaceMode, Mode::hidden);
    EXPECT_FALSE(IslandSettings::decode(*h.defaults.data(IslandStore::defaultsKey))->isEnabled);
    h.scheduler.advance(5); // the old dismissal finds nothing of its own
    EXPECT_FALSE(store.activeAlert());
    store.toggleIslandEnabled();
    EXPECT_EQ(store.resolvedState().surfaceMode, Mode::idle);
}

TEST(IslandStoreShortcuts, ResetAndCentre) {
    StoreHarness h;
    IslandSettings custom;
    custom.isEnabled = false;
    custom.scaleFactor = 1.4;
    custom.mountMode = MountMode::topNotch;
    custom.horizontalOffset = 240;
    h.defaults.setData(IslandStore::defaultsKey, custom.encoded());
    IslandStore& store = h.make();

    store.centerHorizontally();
    EXPECT_EQ(store.settings().horizontalOffset, 0);
    EXPECT_EQ(store.settings().scaleFactor, 1.4);

    store.resetPositionAndAppearanceDefaults();
    IslandSettings expected;
    expected.isEnabled = false;
    EXPECT_EQ(store.settings(), expected);
    EXPECT_EQ(IslandSettings::decode(*h.defaults.data(IslandStore::defaultsKey)), expected);
}

TEST(IslandStoreLoginItem, StatusTextsAndFailure) {
    struct Case {
        LoginItemStatus status;
        bool enabled;
        const char* text;
    };
    const Case cases[] = {
        {LoginItemStatus::notRegistered, false, "未开启"},
        {LoginItemStatus::enabled, true, "已开启开机自启"},
        {LoginItemStatus::requiresApproval, false, "请在系统设置 -> 登录项中允许"},
        {LoginItemStatus::notFound, false, "找不到程序文件，无法开机自启"},
        {LoginItemStatus::unknown, false, "未知状态"},
    };
    for (const auto& c : cases) {
        StoreHarness h;
        h.loginItem.setStatus(c.status);
        IslandStore& store = h.make();
        EXPECT_EQ(store.launchAtLoginEnabled(), c.enabled);
        EXPECT_EQ(store.launchAtLoginStatusText(), c.text);
    }

    StoreHarness h;
    IslandStore& store = h.make();
    store.setLaunchAtLogin(true);
    EXPECT_TRUE(store.launchAtLoginEnabled());
    EXPECT_FALSE(store.lastStatusNote());
    h.loginItem.setFailing(true);
    store.setLaunchAtLogin(false);
    EXPECT_TRUE(store.launchAtLoginEnabled()) << "what the platform reports stays in force";
    EXPECT_EQ(store.lastStatusNote(), "无法移除自动启动项（~/.config/autostart）：Permission denied");
    h.loginItem.setFailing(false);
    store.setLaunchAtLogin(false);
    h.loginItem.setFailing(true);
    store.setLaunchAtLogin(true);
    EXPECT_EQ(store.lastStatusNote(), "无法写入自动启动项（~/.config/autostart）：Permission denied");
}
