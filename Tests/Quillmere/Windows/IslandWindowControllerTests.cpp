#include "../Store/StoreHarness.hpp"
#include "Quillmere/Platform/Simulated/SimulatedDragPasteboard.hpp"
#include "Quillmere/Platform/Simulated/SimulatedPointerMonitor.hpp"
#include "Quillmere/Views/DynamicIslandRootView.hpp"
#include "Quillmere/Windows/IslandBusInterface.hpp"
#include "Quillmere/Windows/IslandWindowController.hpp"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::testing;

namespace {

// Records what the controller does to its window.
struct RecordingPanel : IslandPanelSurface {
    struct Record {
        std::vector<Rect> frames;
        bool visible = false;
        int orderedFront = 0;
        std::optional<Rect> inputArea;
        bool allowKeys = false;
    };
    std::shared_ptr<Record> record;
    explicit RecordingPanel(std::shared_ptr<Record> r) : record(std::move(r)) {}

    void setFrame(const Rect& canvas) override { record->frames.push_back(canvas); }
    void orderFront() override {
        record->visible = true;
        ++record->orderedFront;
    }
    void orderOut() override { record->visible = false; }
    bool isVisible() const override { return record->visible; }
    void setInputArea(std::optional<Rect> area) override { record->inputArea = area; }
    void setAllowKeyInput(bool allow) override { record->allowKeys = allow; }
    bool allowKeyInput() const override { return record->allowKeys; }
};

struct ControllerHarness : StoreHarness {
    SimulatedPointerMonitor pointer;
    SimulatedDragPasteboard drags;
    Point at{0, 0};
    bool modal = false;
    std::shared_ptr<RecordingPanel::Record> panel = std::make_shared<RecordingPanel::Record>();
    IslandStore& store = make();
    IslandWindowController controller{
        IslandDesktop{scheduler, pointer, drags, [this] { return at; }, [this] { return modal; }},
        [this](IslandStore&) { return std::make_unique<RecordingPanel>(panel); }};

    ControllerHarness() { controller.attach(store); }

    Point islandCentre() const {
        const Rect r = store.layoutMetrics().interactiveScreenRect;
        return {r.midX(), r.midY()};
    }
    void moveTo(Point p) {
        at = p;
        pointer.deliver(PointerEventType::moved);
    }
    void change(const std::function<void(IslandSettings&)>& edit) {
        IslandSettings next = store.settings();
        edit(next);
        store.setSettings(next);
    }
};

constexpr Point farAway{10, 10};

} // namespace

TEST(IslandWindowController, ShowsThePanelOnTheCanvasAndTakesClicksOnlyOnTheIsland) {
    ControllerHarness h;
    EXPECT_TRUE(h.panel->visible);
    ASSERT_FALSE(h.panel->frames.empty());
    EXPECT_EQ(h.panel->frames.back(), h.store.layoutMetrics().canvasRect);
    EXPECT_EQ(h.panel->inputArea, h.store.layoutMetrics().interactiveScreenRect);

    h.moveTo(h.islandCentre());
    EXPECT_TRUE(h.controller.acceptsMouse());
    EXPECT_TRUE(h.store.isHoveringIsland());
    h.moveTo(farAway);
    EXPECT_FALSE(h.controller.acceptsMouse());
    EXPECT_FALSE(h.store.isHoveringIsland());

    h.change([](IslandSettings& s) { s.isEnabled = false; });
    EXPECT_FALSE(h.panel->visible);
    EXPECT_EQ(h.panel->inputArea, std::nullopt) << "a disabled island lets every click through";
    h.change([](IslandSettings& s) { s.isEnabled = true; });
    EXPECT_TRUE(h.panel->visible);

    const std::size_t frames = h.panel->frames.size();
    h.store.recomputeState();
    EXPECT_EQ(h.panel->frames.size(), frames) << "the frame is set only when the canvas moved";
}

TEST(IslandWindowController, HoverOpensTheCardAfterTheDelayUnlessThePointerLeaves) {
    ControllerHarness h;
    h.moveTo(h.islandCentre());
    h.scheduler.advance(0.279);
    EXPECT_FALSE(h.store.isExpanded());
    h.scheduler.advance(0.002);
    EXPECT_TRUE(h.store.isExpanded());

    ControllerHarness early;
    early.moveTo(early.islandCentre());
    early.scheduler.advance(0.2);
    early.moveTo(farAway);
    early.scheduler.advance(1.0);
    EXPECT_FALSE(early.store.isExpanded());

    ControllerHarness alert;
    alert.store.demoVolumeHUD();
    alert.moveTo(alert.islandCentre());
    alert.scheduler.advance(1.0);
    EXPECT_FALSE(alert.store.isExpanded()) << "no hover-to-expand while an alert is up";
}

TEST(IslandWindowController, LeavingTheCardClosesItShortlyAfterUnlessHeld) {
    struct Case {
        const char* name;
        std::function<void(ControllerHarness&)> arrange;
        bool closes;
    };
    const Case cases[] = {
        {"plain", [](ControllerHarness&) {}, true},
        {"pinned", [](ControllerHarness& h) { h.store.togglePinExpanded(); }, false},
        {"button held", [](ControllerHarness& h) { h.pointer.buttonPressed = true; }, false},
        {"modal window", [](ControllerHarness& h) { h.modal = true; }, false},
    };
    for (const auto& c : cases) {
        ControllerHarness h;
        h.store.toggleExpanded(ExpandedTab::media);
        h.moveTo(h.islandCentre());
        c.arrange(h);
        h.moveTo(farAway);
        h.scheduler.advance(0.159);
        EXPECT_TRUE(h.store.isExpanded()) << c.name;
        h.scheduler.advance(0.002);
        EXPECT_EQ(h.store.isExpanded(), !c.closes) << c.name;
    }

    ControllerHarness back;
    back.store.toggleExpanded(ExpandedTab::media);
    back.moveTo(farAway);
    back.scheduler.advance(0.1);
    back.moveTo(back.islandCentre());
    back.scheduler.advance(1.0);
    EXPECT_TRUE(back.store.isExpanded()) << "coming back within 0.16 s keeps it open";
}

TEST(IslandWindowController, AnAutoHiddenIslandWakesFromItsZoneWithoutCatchingClicks) {
    ControllerHarness h;
    h.change([](IslandSettings& s) { s.idleBehavior = IdleBehavior::autoHide; });
    ASSERT_EQ(h.store.resolvedState().surfaceMode, IslandSurfaceMode::hidden);
    const Rect zone = h.store.layoutMetrics().wakeSensorScreenRect;
    const Point inZone{zone.midX(), zone.maxY() - 1};
    ASSERT_FALSE(h.store.layoutMetrics().interactiveScreenRect.contains(inZone));
    h.moveTo(inZone);
    EXPECT_TRUE(h.store.isHoveringWakeZone());
    EXPECT_FALSE(h.controller.acceptsMouse());
    h.moveTo(farAway);
    EXPECT_FALSE(h.store.isHoveringWakeZone());
}

TEST(IslandWindowController, TheWakeStripBesideTheWokenPillKeepsItAwakeUntilThePointerLeavesTheStrip) {
    ControllerHarness h;
    h.change([](IslandSettings& s) { s.idleBehavior = IdleBehavior::autoHide; });
    ASSERT_EQ(h.store.resolvedState().surfaceMode, IslandSurfaceMode::hidden);
    const Rect zone = h.store.layoutMetrics().wakeSensorScreenRect;
    // 80 points right of the centre: in the 176-point strip, beside the pill it wakes.
    const Point besideThePill{zone.midX() + 80, zone.maxY() - 1};
    h.moveTo(besideThePill);
    EXPECT_TRUE(h.store.isHoveringWakeZone());
    EXPECT_EQ(h.store.resolvedState().surfaceMode, IslandSurfaceMode::idle);
    ASSERT_FALSE(h.store.layoutMetrics().interactiveScreenRect.contains(besideThePill));
    EXPECT_FALSE(h.controller.acceptsMouse()) << "clicks beside the pill still fall through";
    EXPECT_TRUE(h.panel->visible);

    h.moveTo({besideThePill.x + 1, besideThePill.y});
    EXPECT_EQ(h.store.resolvedState().surfaceMode, IslandSurfaceMode::idle) << "the wake holds in the strip";
    h.moveTo(h.islandCentre());
    EXPECT_TRUE(h.controller.acceptsMouse());
    h.moveTo(farAway);
    EXPECT_FALSE(h.store.isHoveringWakeZone());
    EXPECT_EQ(h.store.resolvedState().surfaceMode, IslandSurfaceMode::hidden);
}

TEST(IslandWindowController, ACardOpenedByACommandStaysUntilThePointerHasBeenOverIt) {
    struct Case {
        const char* route;
        std::function<void(ControllerHarness&)> open;
    };
    const Case cases[] = {
        {"tray 展开灵动岛", [](ControllerHarness& h) { h.store.toggleExpanded(); }},
        {"bus ToggleExpanded", [](ControllerHarness& h) { IslandBusInterface(h.store).ToggleExpanded(); }},
        {"Alt+Shift+Space", [](ControllerHarness& h) { h.hotKeys.press(PhysicalKey::space); }},
        {"chip 同步歌词", [](ControllerHarness& h) { h.store.demoToggleLyrics(); }},
        {"chip 展开交互卡", [](ControllerHarness& h) { h.store.demoToggleExpand(); }},
        {"stage tap",
         [](ControllerHarness& h) {
             FrameDriver frames(h.scheduler);
             DynamicIslandRootView stage(h.store, frames, true);
             stage.tapPill();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        ControllerHarness h;
        h.store.start();
        h.moveTo(farAway);
        c.open(h);
        ASSERT_TRUE(h.store.isExpanded());
        h.moveTo({farAway.x + 5, farAway.y});
        h.scheduler.advance(1.0);
        EXPECT_TRUE(h.store.isExpanded()) << "the pointer never came, so it has not left";

        h.moveTo(h.islandCentre());
        h.moveTo(farAway);
        h.scheduler.advance(0.161);
        EXPECT_FALSE(h.store.isExpanded()) << "once visited, leaving closes it";

        c.open(h);
        ASSERT_TRUE(h.store.isExpanded());
        h.scheduler.advance(1.0);
        EXPECT_TRUE(h.store.isExpanded()) << "each opening waits for the pointer afresh";
    }
}

TEST(IslandWindowController, ACardThatShrinksUnderAStillPointerStaysUntilThePointerMoves) {
    ControllerHarness h;
    h.store.setSelectedTab(ExpandedTab::media);
    h.store.setIsExpanded(true);
    const Rect mediaCard = h.store.layoutMetrics().interactiveScreenRect;
    // Low on the media card, where the page dots are.
    const Point nearTheBottom{mediaCard.midX(), mediaCard.y + 6};
    h.moveTo(nearTheBottom);
    ASSERT_TRUE(h.store.isHoveringIsland());

    h.store.setSelectedTab(ExpandedTab::timer); // the dot's tap
    ASSERT_LT(h.store.layoutMetrics().interactiveScreenRect.height, mediaCard.height);
    ASSERT_FALSE(h.store.layoutMetrics().interactiveScreenRect.contains(nearTheBottom));
    h.pointer.deliver(PointerEventType::moved); // the same place, as a leave event reports it
    h.scheduler.advance(1.0);
    EXPECT_TRUE(h.store.isExpanded()) << "the pointer did not move";

    h.moveTo({nearTheBottom.x, nearTheBottom.y - 3});
    h.scheduler.advance(0.161);
    EXPECT_FALSE(h.store.isExpanded()) << "moving outside closes it";
}

TEST(IslandWindowController, AFreshFileDragAtTheTopTurnsTheIslandIntoADropTarget) {
    ControllerHarness h;
    const Rect frame = h.store.targetScreen().frame;
    const Point inZone{frame.midX() + 189, frame.maxY() - 95};
    const Point beside{frame.midX() + 191, frame.maxY() - 10};

    h.drags.startDrag({"text/uri-list"});
    h.at = inZone;
    h.pointer.deliver(PointerEventType::leftDragged);
    EXPECT_TRUE(h.store.isDraggingFilesAtTop());
    EXPECT_EQ(h.panel->inputArea, h.store.layoutMetrics().canvasRect) << "the whole canvas takes the drop";

    h.at = beside;
    h.pointer.deliver(PointerEventType::leftDragged);
    EXPECT_FALSE(h.store.isDraggingFilesAtTop()) << "out of the 380-point zone";

    h.at = inZone;
    h.pointer.deliver(PointerEventType::leftDragged);
    ASSERT_TRUE(h.store.isDraggingFilesAtTop());
    h.pointer.deliver(PointerEventType::leftUp);
    h.scheduler.advance(0.159);
    EXPECT_TRUE(h.store.isDraggingFilesAtTop());
    h.scheduler.advance(0.002);
    EXPECT_FALSE(h.store.isDraggingFilesAtTop());

    // The pasteboard still holds that drag: dragging again without a new one is nothing.
    h.pointer.deliver(PointerEventType::leftDragged);
    EXPECT_FALSE(h.store.isDraggingFilesAtTop());

    h.drags.startDrag({"image/png"});
    h.pointer.deliver(PointerEventType::leftDragged);
    EXPECT_FALSE(h.store.isDraggingFilesAtTop()) << "nothing the shelf takes";
}

TEST(IslandWindowController, TheIslandsOwnDragOutNeitherTargetsItNorClosesTheCard) {
    ControllerHarness h;
    h.store.toggleExpanded(ExpandedTab::shelf);
    h.moveTo(h.islandCentre());
    h.controller.setOwnDragInProgress(true);
    h.drags.startDrag({"text/uri-list"});
    h.pointer.deliver(PointerEventType::leftDragged);
    EXPECT_FALSE(h.store.isDraggingFilesAtTop()) << "its own card is no file heading for it";
    h.moveTo(farAway);
    h.scheduler.advance(1.0);
    EXPECT_TRUE(h.store.isExpanded()) << "the card stays while the drag is out";

    h.controller.setOwnDragInProgress(false);
    h.scheduler.advance(0.161);
    EXPECT_FALSE(h.store.isExpanded()) << "dropped away from the island, the card closes as usual";
    h.at = h.islandCentre();
    h.pointer.deliver(PointerEventType::leftDragged);
    EXPECT_FALSE(h.store.isDraggingFilesAtTop()) << "the finished drag is not taken for a new one";
}

TEST(IslandWindowController, ScrollGesturesOpenCloseDismissAndSkip) {
    ControllerHarness h;
    h.change([](IslandSettings& s) { s.hoverToExpand = false; }); // the pointer rests on the island
    h.at = h.islandCentre();
    h.controller.handleScrollGesture(0, -12, ScrollPhase::changed, false, true, false);
    EXPECT_TRUE(h.store.isExpanded()) << "a downward swipe opens";
    h.scheduler.advance(0.2);
    h.controller.handleScrollGesture(0, 12, ScrollPhase::changed, false, true, false);
    EXPECT_TRUE(h.store.isExpanded()) << "0.2 s later: debounced";
    h.scheduler.advance(0.14);
    h.controller.handleScrollGesture(0, 12, ScrollPhase::changed, false, true, false);
    EXPECT_FALSE(h.store.isExpanded());

    h.scheduler.advance(1);
    h.controller.handleScrollGesture(0, -40, ScrollPhase::none, true, true, false);
    EXPECT_FALSE(h.store.isExpanded()) << "momentum is ignored";
    h.controller.handleScrollGesture(0, -11.9, ScrollPhase::changed, false, true, false);
    EXPECT_FALSE(h.store.isExpanded()) << "below the threshold";
    h.controller.handleScrollGesture(0, -0.8, ScrollPhase::none, false, false, false);
    EXPECT_TRUE(h.store.isExpanded()) << "one wheel notch is enough";

    ControllerHarness music;
    music.store.start();
    music.store.demoPlayMusic();
    music.store.dismissAlert();
    music.at = music.islandCentre();
    music.controller.handleScrollGesture(-14, 2, ScrollPhase::changed, false, true, false);
    EXPECT_EQ(music.store.media().demoTrackIndex, 1) << "a swipe to the left skips ahead";

    ControllerHarness alert;
    alert.store.demoBrightnessHUD();
    alert.at = alert.islandCentre();
    alert.controller.handleScrollGesture(0, 30, ScrollPhase::changed, false, true, false);
    EXPECT_FALSE(alert.store.activeAlert()) << "an upward swipe dismisses the alert";
}

TEST(IslandWindowController, TeardownStopsWatchingAndHidesThePanel) {
    ControllerHarness h;
    h.moveTo(h.islandCentre());
    h.controller.teardown();
    EXPECT_FALSE(h.pointer.started());
    EXPECT_FALSE(h.panel->visible);
    h.scheduler.advance(1);
    EXPECT_FALSE(h.store.isExpanded()) << "the pending hover task died with the panel";
    h.store.recomputeState(); // no callback into the torn-down controller
}
