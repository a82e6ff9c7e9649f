#include "../Store/StoreHarness.hpp"
#include "Quillmere/Windows/IslandBusInterface.hpp"
#include "QuillmereCore/JSONSupport.hpp"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::testing;

TEST(IslandBusInterface, StateIsTheStoresFieldsAsJSON) {
    StoreHarness h;
    IslandStore& store = h.make();
    store.start();
    store.demoBatteryHUD();
    const auto state = json::parse(IslandBusInterface::stateJSON(store));
    ASSERT_TRUE(state && state->is_object());
    EXPECT_EQ((*state)["surfaceMode"], "alert");
    EXPECT_EQ((*state)["activeAlert"]["kind"], "battery");
    EXPECT_EQ((*state)["activeAlert"]["duration"], 2.4);
    EXPECT_EQ((*state)["selectedTab"], "media");
    EXPECT_EQ((*state)["media"]["title"], "未在播放") << "records keep their own JSON form";
    EXPECT_EQ((*state)["settings"]["isEnabled"], true);
    EXPECT_EQ((*state)["layoutMetrics"]["canvasRect"]["width"], 880);
    EXPECT_TRUE((*state)["lastStatusNote"].is_null());

    IslandBusInterface bus(store);
    EXPECT_EQ(bus.surfaceMode().toStdString(), "alert");
    EXPECT_EQ(bus.activeAlert().toStdString(), "battery");
    EXPECT_EQ(bus.mediaTitle().toStdString(), "未在播放");
}

TEST(IslandBusInterface, DemonstrationsRunByTheirNamesOnly) {
    StoreHarness h;
    IslandStore& store = h.make();
    EXPECT_TRUE(IslandBusInterface::runDemo(store, "demoFaceID"));
    ASSERT_TRUE(store.activeAlert());
    EXPECT_EQ(store.activeAlert()->kind.caseName(), "faceID");
    for (const char* name : {"", "FaceID", "demofaceid", "toggleIslandEnabled", "demoFaceID "}) {
        EXPECT_FALSE(IslandBusInterface::runDemo(store, name)) << name;
    }
    EXPECT_EQ(IslandBusInterface::demoNames().size(), 15u);
}

TEST(IslandBusInterface, StateShowsTheNotificationOnShowAndTheHistoryCount) {
    StoreHarness h;
    IslandStore& store = h.make();
    store.start();
    IslandBusInterface bus(store);
    DesktopNotification waiting;
    waiting.appName = "终端";
    waiting.summary = "构建完成";
    waiting.urgency = NotificationUrgency::critical; // waits for the user: a banner without an end
    const std::uint32_t id = h.SimulatedPlatform::notifications.post(waiting);
    DesktopNotification missed = waiting;
    missed.urgency = NotificationUrgency::normal;
    missed.duration = 5;
    store.toggleFocusMode();
    h.SimulatedPlatform::notifications.post(missed);

    const auto state = json::parse(IslandBusInterface::stateJSON(store));
    ASSERT_TRUE(state && state->is_object());
    EXPECT_EQ((*state)["notifications"]["historyCount"], 1);
    EXPECT_EQ((*state)["notifications"]["server"], "serving");
    EXPECT_EQ(bus.notificationHistoryCount(), 1u);
    // The focus alert took the slot; the critical one waits behind it.
    EXPECT_TRUE((*state)["notifications"]["active"].is_null());
    EXPECT_EQ(bus.activeNotification(), 0u);

    h.scheduler.advance(AlertDuration::focusMode + IslandStore::notificationGap + 0.01);
    const auto later = json::parse(IslandBusInterface::stateJSON(store));
    ASSERT_TRUE(later) << "a banner that waits for the user has no duration to write";
    EXPECT_EQ((*later)["notifications"]["active"]["id"], id);
    EXPECT_EQ((*later)["notifications"]["active"]["summary"], "构建完成");
    EXPECT_TRUE((*later)["activeAlert"]["duration"].is_null());
    EXPECT_EQ((*later)["activeAlert"]["kind"], "notification");
    EXPECT_EQ(bus.activeNotification(), id);
}
