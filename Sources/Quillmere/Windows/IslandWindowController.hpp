#pragma once

#ifndef Q_MOC_RUN
#include "Quillmere/Platform/DragPasteboard.hpp"
#include "Quillmere/Platform/PointerMonitor.hpp"
#include "Quillmere/Platform/Scheduler.hpp"
#include "QuillmereCore/Geometry.hpp"
#endif

#include <QPointer>
#include <functional>
#include <memory>

namespace quillmere {

class IslandStore;

// What the controller asks of the window that shows the island. Rectangles are global points
// with the origin at the primary screen's bottom left, Y up, like the store's layout.
class IslandPanelSurface {
public:
    virtual ~IslandPanelSurface() = default;
    virtual void setFrame(const Rect& canvas) = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
    // Where clicks land on the panel; nothing means every click falls through.
    virtual void setInputArea(std::optional<Rect> area) = 0;
    virtual void setAllowKeyInput(bool allow) = 0;
    virtual bool allowKeyInput() const = 0;
};

// The desktop around the panel: where the pointer is, whether its buttons are held, the
// drag in progress, and whether the application shows a modal window.
struct IslandDesktop {
    Scheduler& scheduler;
    PointerMonitor& pointer;
    DragPasteboard& drags;
    std::function<Point()> pointerLocation;
    std::function<bool()> hasModalWindow;
};

enum class ScrollPhase { none, began, changed, ended, cancelled, mayBegin };

// Places the island's panel where the store's layout says, decides where it takes clicks,
// opens the card on hover, closes it after the pointer left, turns scroll gestures into card
// and track changes, and notices file drags heading for the island. Main thread only.
class IslandWindowController {
public:
    static constexpr double collapseDelay = 0.16;
    static constexpr double dragResetDelay = 0.16;
    static constexpr double gestureDebounce = 0.34;
    static constexpr double dropZoneWidth = 380;
    static constexpr double dropZoneHeight = 96;

    // `makePanel` creates the panel the first time one is needed.
    IslandWindowController(IslandDesktop desktop,
                           std::function<std::unique_ptr<IslandPanelSurface>(IslandStore&)> makePanel);
    ~IslandWindowController();
    IslandWindowController(const IslandWindowController&) = delete;
    IslandWindowController& operator=(const IslandWindowController&) = delete;

    void attach(IslandStore& store);
    void syncPanelToStore();
    void updateMouseCapture(Point point);
    void handleMouseEvent(PointerEventType type);
    void handleScrollGesture(double deltaX, double deltaY, ScrollPhase phase, bool momentum, bool isPrecise,
                             bool isDirectionInverted);
    void setAllowKeyInput(bool allow);
    void teardown();
    // While the island's own drag runs (a shelf card dragged out), that drag is not one heading
    // for the island, and the card stays open wherever the pointer goes; when it ends, the
    // pointer's place decides again.
    void setOwnDragInProgress(bool inProgress);

    // Whether the panel takes clicks right now (inside the island, or a drag over it).
    bool acceptsMouse() const { return acceptsMouse_; }

private:
    void createPanelIfNeeded();
    void placePanel();
    void noteCardState();
    void setAcceptsMouse(bool accepts);
    void applyInputArea();
    Rect dropZone() const;

    IslandDesktop desktop_;
    std::function<std::unique_ptr<IslandPanelSurface>(IslandStore&)> makePanel_;
    QPointer<IslandStore> store_;
    std::unique_ptr<IslandPanelSurface> panel_;
    bool monitoring_ = false;
    bool acceptsMouse_ = false;
    bool ownDrag_ = false;
    // A sync runs inside another when one of its own writes to the store recomputes the island;
    // the inner one only asks the outer one to look again.
    bool syncing_ = false;
    bool resyncRequested_ = false;
    // The card as last seen, and whether the pointer has been over it since it opened: a card
    // opened by a command (tray, hot key, bus) waits for that before the pointer's absence may
    // close it.
    bool cardOpen_ = false;
    bool cardVisited_ = false;
    // Where the pointer was when it was last seen over the island. A card that changes size
    // under a still pointer has not been left by it.
    std::optional<Point> lastPointInside_;

    TaskHandle hoverExpandTask_;
    TaskHandle collapseTask_;
    TaskHandle dragResetTask_;
    std::int64_t idleDragChangeCount_ = 0;
    Rect lastAppliedCanvasRect_;
    std::optional<double> lastGestureAt_;

    // Tasks and monitors hold the controller through this; it dies with the controller.
    std::shared_ptr<IslandWindowController*> self_;
};

} // namespace quillmere
