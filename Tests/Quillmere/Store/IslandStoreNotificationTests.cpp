// Desktop notifications through the store: banners, their order behind other alerts, what a tap
// answers, do-not-disturb and the history, against the simulated notification service.

#include "StoreHarness.hpp"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::testing;
using Kind = TransientAlertKind;
using Event = SimulatedNotificationServer::Event;
using Reason = NotificationCloseReason;

namespace {

DesktopNotification note(std::string summary, std::int32_t timeout = -1,
                         NotificationUrgency urgency = NotificationUrgency::normal) {
    DesktopNotification n;
    n.appName = "Editor";
    n.summary = std::move(summary);
    n.body = parseNotificationMarkup("report.pdf 已保存到 <b>文档</b>", notificationBodyMaxBytes);
    n.urgency = urgency;
    n.duration = notificationDuration(timeout, urgency);
    return n;
}

DesktopNotification withActions(DesktopNotification n, std::vector<NotificationAction> actions) {
    n.actions = std::move(actions);
    return n;
}

// A started store on the simulated desktop with the notification service.
struct NotificationHarness : StoreHarness {
    NotificationHarness() {
        make();
        store->start();
    }
    IslandStore& s() { return *store; }
    std::uint32_t post(DesktopNotification n) { return server.post(std::move(n)); }
    // The id of the notification on the banner, or 0.
    std::uint32_t onShow() const {
        const auto* n = store->activeAlert() ? store->activeAlert()->kind.get<Kind::Notification>() : nullptr;
        return n != nullptr ? n->id : 0;
    }
    std::vector<Event> closed(std::uint32_t id) const {
        std::vector<Event> found;
        for (const auto& e : server.events) {
            if (e.id == id) {
                found.push_back(e);
            }
        }
        return found;
    }
    SimulatedNotificationServer& server = SimulatedPlatform::notifications;
};

Event closedEvent(std::uint32_t id, Reason reason) {
    return {Event::Type::closed, id, reason, {}};
}

Event actionEvent(std::uint32_t id, std::string key) {
    return {Event::Type::actionInvoked, id, Reason::undefined, std::move(key)};
}

} // namespace

TEST(IslandStoreNotifications, ServesOnlyWhenStartedSwitchedOnAndAllowed) {
    StoreHarness h;
    IslandStore& store = h.make();
    SimulatedNotificationServer& server = h.SimulatedPlatform::notifications;
    EXPECT_FALSE(server.enabled) << "nothing is served before the desktop's services start";
    store.start();
    EXPECT_TRUE(server.enabled);
    EXPECT_EQ(store.notificationServerStatus().state, NotificationServerStatus::State::serving);

    IslandSettings off = store.settings();
    off.showSystemNotifications = false;
    store.setSettings(off);
    EXPECT_FALSE(server.enabled) << "the setting off gives the service up";
    store.setSettings(IslandSettings{});
    EXPECT_TRUE(server.enabled);
    store.toggleIslandEnabled();
    EXPECT_FALSE(server.enabled) << "a switched-off island leaves the service to others";
    store.toggleIslandEnabled();
    store.stop();
    EXPECT_FALSE(server.enabled) << "quitting gives it up";
}

TEST(IslandStoreNotifications, TheBannerStaysAsLongAsTheSenderAsked) {
    struct Case {
        std::int32_t timeout;
        NotificationUrgency urgency;
        double stays; // 0: until dismissed
    };
    const Case cases[] = {
        {-1, NotificationUrgency::normal, 5.0},       {2500, NotificationUrgency::low, 2.5},
        {0, NotificationUrgency::normal, 0},          {1500, NotificationUrgency::critical, 0},
        {2147483647, NotificationUrgency::normal, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout);
        NotificationHarness h;
        const std::uint32_t id = h.post(note("已保存", c.timeout, c.urgency));
        ASSERT_EQ(h.onShow(), id);
        EXPECT_EQ(h.s().layoutMetrics().pillWidth, 372);
        if (c.stays == 0) {
            h.scheduler.advance(3600);
            EXPECT_EQ(h.onShow(), id) << "still waiting for the user after an hour";
            EXPECT_TRUE(h.closed(id).empty());
            continue;
        }
        h.scheduler.advance(c.stays - 0.01);
        EXPECT_EQ(h.onShow(), id);
        h.scheduler.advance(0.02);
        EXPECT_EQ(h.onShow(), 0u);
        EXPECT_EQ(h.closed(id), std::vector<Event>{closedEvent(id, Reason::expired)});
        ASSERT_EQ(h.s().notificationHistory().size(), 1u);
        EXPECT_EQ(h.s().notificationHistory()[0].summary, "已保存");
    }
}

TEST(IslandStoreNotifications, ATapRunsTheDefaultActionOrDismisses) {
    NotificationHarness h;
    const std::uint32_t plain = h.post(note("plain"));
    h.s().activateNotification(plain);
    EXPECT_EQ(h.onShow(), 0u);
    EXPECT_EQ(h.closed(plain), std::vector<Event>{closedEvent(plain, Reason::dismissed)});

    const std::uint32_t withDefault =
        h.post(withActions(note("open me"), {{"default", "打开"}, {"later", "稍后"}}));
    h.scheduler.advance(1);
    ASSERT_EQ(h.onShow(), withDefault);
    h.s().activateNotification(withDefault);
    EXPECT_EQ(h.closed(withDefault), (std::vector<Event>{actionEvent(withDefault, "default"),
                                                         closedEvent(withDefault, Reason::dismissed)}))
        << "the action first, then the close";

    const std::uint32_t button = h.post(withActions(note("reply"), {{"open", "打开"}}));
    h.scheduler.advance(1);
    h.s().invokeNotificationAction(button, "open");
    h.s().invokeNotificationAction(button, "open");
    h.s().invokeNotificationAction(button, "no-such-action");
    EXPECT_EQ(h.closed(button),
              (std::vector<Event>{actionEvent(button, "open"), closedEvent(button, Reason::dismissed)}));

    // A swipe dismisses; the notification does not come back.
    const std::uint32_t swiped = h.post(note("swiped"));
    h.scheduler.advance(1);
    ASSERT_EQ(h.onShow(), swiped);
    h.s().dismissAlert();
    h.scheduler.advance(10);
    EXPECT_EQ(h.onShow(), 0u);
    EXPECT_EQ(h.closed(swiped), std::vector<Event>{closedEvent(swiped, Reason::dismissed)});
}

TEST(IslandStoreNotifications, NothingIsLostBehindOtherBanners) {
    NotificationHarness h;
    IslandStore& store = h.s();
    // Behind a volume banner, in the order they came.
    store.presentTransientAlert(
        store.makeAlert({Kind::Volume{0.4f, false, "扬声器"}}, AlertDuration::volume));
    const std::uint32_t first = h.post(note("first"));
    const std::uint32_t second = h.post(note("second"));
    EXPECT_EQ(h.onShow(), 0u);
    EXPECT_EQ(store.waitingNotificationCount(), 2u);
    h.scheduler.advance(AlertDuration::volume + IslandStore::notificationGap + 0.01);
    EXPECT_EQ(h.onShow(), first);

    // A volume change interrupts it; it comes back afterwards with its full time.
    h.scheduler.advance(2);
    store.presentTransientAlert(
        store.makeAlert({Kind::Volume{0.5f, false, "扬声器"}}, AlertDuration::volume));
    EXPECT_EQ(h.onShow(), 0u);
    h.scheduler.advance(AlertDuration::volume + IslandStore::notificationGap + 0.01);
    EXPECT_EQ(h.onShow(), first) << "the interrupted one first";
    EXPECT_TRUE(h.closed(first).empty()) << "an interruption is no expiry";
    h.scheduler.advance(4.9);
    EXPECT_EQ(h.onShow(), first);
    h.scheduler.advance(0.2 + IslandStore::notificationGap);
    EXPECT_EQ(h.onShow(), second);

    // A critical one goes before the ordinary ones that wait, and waits for the user.
    const std::uint32_t third = h.post(note("third"));
    const std::uint32_t urgent = h.post(note("urgent", -1, NotificationUrgency::critical));
    h.scheduler.advance(5 + IslandStore::notificationGap + 0.01);
    EXPECT_EQ(h.onShow(), urgent);
    h.scheduler.advance(600);
    EXPECT_EQ(h.onShow(), urgent);
    h.s().activateNotification(urgent);
    h.scheduler.advance(IslandStore::notificationGap + 0.01);
    EXPECT_EQ(h.onShow(), third);
}

TEST(IslandStoreNotifications, AReplacementUpdatesInPlaceAndAWithdrawalRemoves) {
    NotificationHarness h;
    DesktopNotification n = note("下载中 10%");
    const std::uint32_t id = h.post(n);
    h.scheduler.advance(4);
    n.id = id;
    n.summary = "下载中 90%";
    h.post(n);
    ASSERT_EQ(h.onShow(), id);
    EXPECT_EQ(h.s().activeAlert()->kind.get<Kind::Notification>()->summary, "下载中 90%");
    h.scheduler.advance(4);
    EXPECT_EQ(h.onShow(), id) << "the replacement starts its time again";

    const std::uint32_t waiting = h.post(note("waiting"));
    h.server.withdraw(waiting);
    h.server.withdraw(id);
    EXPECT_EQ(h.onShow(), 0u);
    h.scheduler.advance(10);
    EXPECT_EQ(h.onShow(), 0u) << "a withdrawn one never shows";
    EXPECT_TRUE(h.s().notificationHistory().empty());
}

TEST(IslandStoreNotifications, FocusModeSendsAllButCriticalOnesToTheHistory) {
    NotificationHarness h;
    h.s().toggleFocusMode();
    h.scheduler.advance(AlertDuration::focusMode + 1);
    const std::uint32_t quiet = h.post(withActions(note("quiet"), {{"open", "打开"}}));
    const std::uint32_t plain = h.post(note("plain"));
    EXPECT_EQ(h.onShow(), 0u);
    const std::uint32_t urgent = h.post(note("urgent", -1, NotificationUrgency::critical));
    EXPECT_EQ(h.onShow(), urgent);
    ASSERT_EQ(h.s().notificationHistory().size(), 2u);
    EXPECT_EQ(h.s().notificationHistory()[0].id, plain) << "newest first";
    EXPECT_EQ(h.closed(plain), std::vector<Event>{closedEvent(plain, Reason::expired)});
    EXPECT_TRUE(h.closed(quiet).empty()) << "one with actions stays open for them";

    // Its button still works from the history, once.
    h.s().invokeNotificationAction(quiet, "open");
    EXPECT_EQ(h.closed(quiet),
              (std::vector<Event>{actionEvent(quiet, "open"), closedEvent(quiet, Reason::dismissed)}));
    EXPECT_TRUE(h.s().notificationHistory()[0].actions.empty()) << "a closed entry offers no buttons";
    EXPECT_TRUE(h.sound.played.empty()) << "no sound was asked for";
}

TEST(IslandStoreNotifications, TheSoundHintPlaysUnlessSuppressedOrQuiet) {
    NotificationHarness h;
    DesktopNotification n = note("叮");
    n.soundName = "message-new-instant";
    h.post(n);
    n.suppressSound = true;
    h.post(n);
    h.s().toggleFocusMode();
    n.suppressSound = false;
    h.post(n);
    EXPECT_EQ(h.sound.played, std::vector<std::string>{"message-new-instant"});
}

TEST(IslandStoreNotifications, TheHistoryKeepsTheLastFiftyAndNoTransientOnes) {
    NotificationHarness h;
    DesktopNotification transient = note("transient");
    transient.isTransient = true;
    const std::uint32_t t = h.post(transient);
    h.scheduler.advance(6);
    EXPECT_EQ(h.closed(t), std::vector<Event>{closedEvent(t, Reason::expired)});
    EXPECT_TRUE(h.s().notificationHistory().empty());

    // 1000 in a burst: the queue stays short, the history holds the newest 50, and the
    // service keeps only what can still be answered open.
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 1000; ++i) {
        ids.push_back(h.post(withActions(note("burst " + std::to_string(i)), {{"open", "打开"}})));
        EXPECT_LE(h.s().waitingNotificationCount(), IslandStore::maxWaitingNotifications);
    }
    EXPECT_EQ(h.s().notificationHistory().size(), NotificationCenterService::historyLimit);
    EXPECT_LE(h.server.open.size(),
              NotificationCenterService::historyLimit + IslandStore::maxWaitingNotifications + 1);
    // Newest waiting ones are not in the history yet; the ones pushed out closed as expired.
    EXPECT_EQ(h.closed(ids[1]), std::vector<Event>{closedEvent(ids[1], Reason::expired)});
    for (int i = 0; i < 2000 && h.s().activeAlert(); ++i) {
        h.s().activateNotification(h.onShow());
        h.scheduler.advance(IslandStore::notificationGap + 0.01);
    }
    EXPECT_EQ(h.s().waitingNotificationCount(), 0u);
    ASSERT_EQ(h.s().notificationHistory().size(), 50u);
    EXPECT_EQ(h.s().notificationHistory()[0].summary, "burst 999") << "the last one in is first";

    h.s().clearNotificationHistory();
    EXPECT_TRUE(h.s().notificationHistory().empty());
    EXPECT_TRUE(h.server.open.empty()) << "clearing closes what was still open";
}

TEST(IslandStoreNotifications, AResidentOneStaysAfterItsActionUntilClosed) {
    NotificationHarness h;
    DesktopNotification n = withActions(note("resident"), {{"pause", "暂停"}});
    n.isResident = true;
    const std::uint32_t id = h.post(n);
    h.s().invokeNotificationAction(id, "pause");
    h.s().invokeNotificationAction(id, "pause");
    EXPECT_EQ(h.closed(id), (std::vector<Event>{actionEvent(id, "pause"), actionEvent(id, "pause")}));
    ASSERT_EQ(h.s().notificationHistory().size(), 1u);
    EXPECT_EQ(h.s().notificationHistory()[0].actions.size(), 1u);
    h.s().removeNotificationFromHistory(id);
    EXPECT_EQ(h.closed(id).back(), closedEvent(id, Reason::dismissed));
    EXPECT_TRUE(h.s().notificationHistory().empty());
}

TEST(IslandStoreNotifications, TheHistoryPageOpensTheCardAndLeavesWithThePage) {
    NotificationHarness h;
    IslandStore& store = h.s();
    store.toggleNotificationHistory();
    EXPECT_TRUE(store.isExpanded());
    EXPECT_TRUE(store.isShowingNotificationHistory());
    store.setSelectedTab(ExpandedTab::media);
    EXPECT_FALSE(store.isShowingNotificationHistory());
    store.toggleNotificationHistory();
    store.collapseExpanded();
    EXPECT_FALSE(store.isShowingNotificationHistory());
}
