/*
 * Keeps the island's panel in step with the store: where it sits, whether it shows, and where it
 * takes clicks. It also turns global pointer, drag and scroll input into hover, expand, collapse
 * and drop-shelf changes. `attach` wires the store's layout callback and the pointer monitor to
 * `syncPanelToStore` and `handleMouseEvent`. Every route ends in `updateMouseCapture`, which sets
 * hover flags, schedules hover-expand and collapse tasks, and goes through `setAcceptsMouse` to
 * `applyInputArea` to choose the panel's input region. Callbacks and scheduled tasks hold only
 * weak pointers to a cell that the destructor clears, so any that run late do nothing.
 */
#include "Quillmere/Windows/IslandWindowController.hpp"

#include "Quillmere/IslandStore.hpp"

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// A drag counts for the shelf when any type it offers equals one of these URI or plain-text names
// exactly. A differently spelled charset parameter does not match.
bool isDroppableType(const std::string& type) {
    return type == "text/uri-list" || type == "text/x-moz-url" || type == "_NETSCAPE_URL" ||
           type == "text/plain" || type == "text/plain;charset=utf-8" || type == "UTF8_STRING" ||
           type == "STRING" || type == "TEXT";
}

// `placePanel`, `applyInputArea` and `updateMouseCapture` all ask this one test, so they agree on
// when the island is gone.
bool islandIsHidden(const IslandStore& store) {
    const IslandSettings& s = store.settings();
    return !s.isEnabled || (s.hideInFullscreen && store.isFullscreenHidden());
}

} // namespace

// `self_` is a heap cell holding `this`. Callbacks keep weak pointers to it and check both the
// lock and the cell before touching the controller.
IslandWindowController::IslandWindowController(
    IslandDesktop desktop, std::function<std::unique_ptr<IslandPanelSurface>(IslandStore&)> makePanel)
    : desktop_(std::move(desktop)), makePanel_(std::move(makePanel)),
      self_(std::make_shared<IslandWindowController*>(this)) {
    // A drag that changed the count before construction is treated as already seen, not as a new
    // file drag.
    idleDragChangeCount_ = desktop_.drags.changeCount();
}

IslandWindowController::~IslandWindowController() {
    // Tasks are cancelled and the monitor stopped before the cell is cleared.
    teardown();
    *self_ = nullptr;
}

void IslandWindowController::attach(IslandStore& store) {
    store_ = &store;
    createPanelIfNeeded();
    // The pointer monitor starts once per controller, however many times `attach` runs.
    if (!monitoring_) {
        std::weak_ptr<IslandWindowController*> weak = self_;
        desktop_.pointer.start([weak](PointerEventType type) {
            if (auto self = weak.lock(); self && *self) {
                (*self)->handleMouseEvent(type);
            }
        });
        monitoring_ = true;
    }
    std::weak_ptr<IslandWindowController*> weak = self_;
    store.onLayoutNeedsUpdate = [weak] {
        if (auto self = weak.lock(); self && *self) {
            (*self)->syncPanelToStore();
        }
    };
    // Syncs at once, so the panel matches the store without waiting for the first layout change.
    syncPanelToStore();
}

void IslandWindowController::createPanelIfNeeded() {
    // Without a store there is nothing to size the panel from, and an existing panel is kept as
    // is.
    if (panel_ || !store_) {
        return;
    }
    panel_ = makePanel_(*store_);
    // Remembered so that `placePanel` calls `setFrame` only when the canvas actually changes.
    lastAppliedCanvasRect_ = store_->layoutMetrics().canvasRect;
    panel_->setFrame(lastAppliedCanvasRect_);
}

void IslandWindowController::syncPanelToStore() {
    if (!store_) {
        return;
    }
    if (syncing_) {
        resyncRequested_ = true;
        return;
    }
    // The pointer rules write hover flags, and each write recomputes the island and calls back
    // here. Those calls only mark the panel for another look, taken once this one is done, so
    // the island settles in a pass or two and a rule that keeps flipping cannot run away.
    constexpr int maxPasses = 3;
    syncing_ = true;
    // For example, if passes 0 and 1 both ask for another look, pass 2 runs and any request it
    // makes is dropped.
    for (int pass = 0; pass < maxPasses && store_; ++pass) {
        resyncRequested_ = false;
        placePanel();
        if (!resyncRequested_) {
            break;
        }
    }
    syncing_ = false;
}

void IslandWindowController::placePanel() {
    // A hidden island gives up the keyboard, clicks and input region before it is ordered out.
    // Pending hover-expand and collapse tasks are cancelled so they cannot fire while it is
    // hidden.
    if (islandIsHidden(*store_)) {
        hoverExpandTask_.cancel();
        collapseTask_.cancel();
        if (panel_) {
            panel_->setAllowKeyInput(false);
            setAcceptsMouse(false);
            panel_->setInputArea(std::nullopt);
            panel_->orderOut();
        }
        return;
    }
    // `store_` is known to be set here, so after this call `panel_` exists.
    createPanelIfNeeded();
    // A collapsed island hands the keyboard back.
    if (!store_->isExpanded() && panel_->allowKeyInput()) {
        panel_->setAllowKeyInput(false);
    }
    const Rect canvas = store_->layoutMetrics().canvasRect;
    if (!(canvas == lastAppliedCanvasRect_)) {
        lastAppliedCanvasRect_ = canvas;
        panel_->setFrame(canvas);
    }
    if (!panel_->isVisible()) {
        panel_->orderFront();
    }
    // The new layout may have moved the island under or away from a still pointer, so capture is
    // judged again at its current place.
    updateMouseCapture(desktop_.pointerLocation());
}

// `cardVisited_` resets whenever the card opens or closes. Collapse-on-leave then waits until the
// pointer has been inside this opening of the card.
void IslandWindowController::noteCardState() {
    const bool open = store_->isExpanded();
    if (open != cardOpen_) {
        cardOpen_ = open;
        cardVisited_ = false;
    }
}

void IslandWindowController::setAcceptsMouse(bool accepts) {
    acceptsMouse_ = accepts;
    applyInputArea();
}

// The cases are checked in order. Hidden gives no region. A file drag at the top while the mouse
// is accepted gives the whole canvas. Accepting the mouse, or not hovering the wake zone, gives
// the island's rectangle. Otherwise the region is empty and clicks in the strip reach the windows
// below.
void IslandWindowController::applyInputArea() {
    if (!panel_ || !store_) {
        return;
    }
    if (islandIsHidden(*store_)) {
        panel_->setInputArea(std::nullopt);
    } else if (store_->isDraggingFilesAtTop() && acceptsMouse_) {
        panel_->setInputArea(store_->layoutMetrics().canvasRect);
    } else if (acceptsMouse_ || !store_->isHoveringWakeZone()) {
        // Outside the island the region still covers only the island, so every click beside
        // it falls through while the pointer's arrival over it still reaches the panel.
        panel_->setInputArea(store_->layoutMetrics().interactiveScreenRect);
    } else {
        panel_->setInputArea(std::nullopt);
    }
}

void IslandWindowController::updateMouseCapture(Point point) {
    if (!store_ || !panel_) {
        return;
    }
    IslandStore& store = *store_;
    const IslandSettings& settings = store.settings();
    if (islandIsHidden(store)) {
        setAcceptsMouse(false);
        return;
    }
    // During a file drag at the top, the panel keeps the mouse and all hover logic is skipped.
    if (store.isDraggingFilesAtTop()) {
        setAcceptsMouse(true);
        return;
    }
    noteCardState();
    const IslandLayoutMetrics& layout = store.layoutMetrics();
    const bool inside = layout.interactiveScreenRect.contains(point);
    // The strip wakes a hidden island, and the wake holds while the pointer stays in the strip:
    // the woken pill is narrower than the strip, so the pointer beside it must not put the
    // island back to sleep, which would wake it again at once.
    if (settings.idleBehavior == IdleBehavior::autoHide && !inside &&
        layout.wakeSensorScreenRect.contains(point) &&
        (store.resolvedState().surfaceMode == IslandSurfaceMode::hidden || store.isHoveringWakeZone())) {
        if (!store.isHoveringWakeZone()) {
            store.setIsHoveringWakeZone(true);
        }
        setAcceptsMouse(false);
        return;
    }
    // Scheduled tasks capture only the weak cell, never `this`.
    std::weak_ptr<IslandWindowController*> weak = self_;
    if (inside) {
        collapseTask_.cancel();
        lastPointInside_ = point;
        if (store.isExpanded()) {
            cardVisited_ = true;
        }
        setAcceptsMouse(true);
        if (!store.isHoveringIsland()) {
            store.setIsHoveringIsland(true);
        }
        // A hover-expand is scheduled only if none is pending and the island is not showing an
        // alert.
        if (store.settings().hoverToExpand && !store.isExpanded() &&
            store.resolvedState().surfaceMode != IslandSurfaceMode::alert && !hoverExpandTask_.isPending()) {
            // For example, a `hoverDelayMs` of 400 gives 0.4 s.
            const double delay = static_cast<double>(store.settings().hoverDelayMs) / 1000.0;
            hoverExpandTask_ = desktop_.scheduler.after(delay, [weak] {
                auto self = weak.lock();
                if (!self || !*self) {
                    return;
                }
                IslandWindowController& controller = **self;
                // The handle is cleared first, so later calls no longer see a pending task.
                controller.hoverExpandTask_ = TaskHandle();
                IslandStore* s = controller.store_;
                // The conditions are checked again when the task fires, since the pointer or
                // settings may have changed meanwhile.
                if (s != nullptr && s->isHoveringIsland() && s->settings().hoverToExpand &&
                    !s->isExpanded()) {
                    s->expandSmartlyIfNeeded();
                }
            });
        }
        return;
    }
    // The pointer is outside both the island and a held wake strip.
    hoverExpandTask_.cancel();
    if (store.isHoveringIsland()) {
        store.setIsHoveringIsland(false);
    }
    if (store.isHoveringWakeZone()) {
        store.setIsHoveringWakeZone(false);
    }
    setAcceptsMouse(false);
    // A card that shrank or moved away from under a still pointer (a page with a shorter card)
    // has not been left: it waits for the pointer to move.
    const bool pointerStill = lastPointInside_ && *lastPointInside_ == point;
    if (!pointerStill) {
        lastPointInside_.reset();
    }
    // A collapse needs an open, visited, unpinned card, a pointer that moved, no drag of our own
    // and no pressed button.
    if (store.isExpanded() && cardVisited_ && !pointerStill && !store.isPinnedExpanded() && !ownDrag_ &&
        !desktop_.pointer.isAnyButtonPressed()) {
        // A modal window keeps the card open. A pending collapse is not restarted, so its delay
        // counts from the first leave.
        if (desktop_.hasModalWindow() || collapseTask_.isPending()) {
            return;
        }
        collapseTask_ = desktop_.scheduler.after(collapseDelay, [weak] {
            auto self = weak.lock();
            if (!self || !*self) {
                return;
            }
            IslandWindowController& controller = **self;
            controller.collapseTask_ = TaskHandle();
            IslandStore* s = controller.store_;
            // Checked again when the task fires: a pointer that came back, a pin, a drag, a
            // pressed button or a modal window all cancel the collapse.
            if (s != nullptr && !s->isHoveringIsland() && !s->isPinnedExpanded() && !controller.ownDrag_ &&
                !controller.desktop_.pointer.isAnyButtonPressed() && !controller.desktop_.hasModalWindow()) {
                s->setIsExpanded(false);
            }
        });
    }
}

void IslandWindowController::setOwnDragInProgress(bool inProgress) {
    ownDrag_ = inProgress;
    if (inProgress) {
        collapseTask_.cancel();
        return;
    }
    // The drag that just ended is not a new one later steps should take for a file drag.
    idleDragChangeCount_ = desktop_.drags.changeCount();
    if (store_ && panel_) {
        updateMouseCapture(desktop_.pointerLocation());
    }
}

// The zone is `dropZoneWidth` by `dropZoneHeight`, centred on the screen's middle shifted by
// `horizontalOffset`. Its top is the screen's top edge, which is `maxY` in Y-up coordinates.
Rect IslandWindowController::dropZone() const {
    const Rect frame = store_->targetScreen().frame;
    const double centre = frame.midX() + store_->settings().horizontalOffset;
    return Rect{centre - dropZoneWidth / 2, frame.maxY() - dropZoneHeight, dropZoneWidth, dropZoneHeight};
}

void IslandWindowController::handleMouseEvent(PointerEventType type) {
    // A disabled island ignores every pointer event, including drag tracking.
    if (!store_ || !store_->settings().isEnabled) {
        return;
    }
    IslandStore& store = *store_;
    const Point pointer = desktop_.pointerLocation();
    std::weak_ptr<IslandWindowController*> weak = self_;
    switch (type) {
    case PointerEventType::leftDragged:
        // Asking our own drag for its types would wait on this very thread to answer.
        if (store.settings().enableDropShelf && !ownDrag_) {
            const std::int64_t count = desktop_.drags.changeCount();
            const auto types = desktop_.drags.types();
            const bool droppable = std::any_of(types.begin(), types.end(), isDroppableType);
            const bool inZone = dropZone().contains(pointer);
            // All three must hold: the drag count changed since it was last marked idle, a
            // droppable type is offered, and the pointer is in the zone.
            if (count != idleDragChangeCount_ && droppable && inZone) {
                dragResetTask_.cancel();
                if (!store.isDraggingFilesAtTop()) {
                    store.setIsDraggingFilesAtTop(true);
                }
                setAcceptsMouse(true);
                return;
            }
            // Leaving the zone clears the shelf state at once; a button release clears it only
            // after a delay.
            if (store.isDraggingFilesAtTop() && !inZone) {
                store.setIsDraggingFilesAtTop(false);
            }
        }
        updateMouseCapture(pointer);
        break;
    case PointerEventType::moved:
        updateMouseCapture(pointer);
        break;
    case PointerEventType::leftUp:
        // The release marks the current drag as seen, so it cannot wake the shelf again.
        idleDragChangeCount_ = desktop_.drags.changeCount();
        if (store.isDraggingFilesAtTop()) {
            // The flag drops after `dragResetDelay`. A droppable drag back in the zone cancels
            // this task before it fires.
            dragResetTask_ = desktop_.scheduler.after(dragResetDelay, [weak] {
                auto self = weak.lock();
                if (!self || !*self) {
                    return;
                }
                IslandStore* s = (*self)->store_;
                if (s != nullptr) {
                    s->setIsDraggingFilesAtTop(false);
                }
            });
        }
        updateMouseCapture(pointer);
        break;
    }
}

void IslandWindowController::handleScrollGesture(double deltaX, double deltaY, ScrollPhase phase,
                                                 bool momentum, bool isPrecise, bool isDirectionInverted) {
    if (!store_) {
        return;
    }
    IslandStore& store = *store_;
    const IslandSettings& settings = store.settings();
    // Momentum scrolling never triggers a gesture.
    if (!settings.isEnabled || !settings.enableTrackpadGestures || momentum) {
        return;
    }
    if (!store.layoutMetrics().interactiveScreenRect.contains(desktop_.pointerLocation())) {
        return;
    }
    // Precise scrolls act only in the none, began and changed phases; every other phase is
    // ignored.
    if (isPrecise && phase != ScrollPhase::none && phase != ScrollPhase::began &&
        phase != ScrollPhase::changed) {
        return;
    }
    const double now = desktop_.scheduler.now().secondsSinceReference;
    // At most one gesture runs per `gestureDebounce` seconds.
    if (lastGestureAt_ && now - *lastGestureAt_ < gestureDebounce) {
        return;
    }
    const double absX = std::abs(deltaX);
    const double absY = std::abs(deltaY);
    // For example, a precise scroll with deltaY −20, deltaX 3 and no inversion gives an amount of
    // 20, which expands a collapsed island.
    if (absY > absX && absY >= (isPrecise ? 12.0 : 0.8)) {
        lastGestureAt_ = now;
        const double amount = isDirectionInverted ? deltaY : -deltaY;
        if (amount > 0) {
            if (!store.isExpanded()) {
                store.expandSmartlyIfNeeded();
            }
        } else if (store.resolvedState().surfaceMode == IslandSurfaceMode::alert) {
            store.dismissAlert();
        } else if (store.isExpanded()) {
            store.collapseExpanded();
        }
        return;
    }
    // A negative deltaX moves forward: to the next tab when expanded, or to the next track while
    // media plays.
    if (absX > absY && absX >= (isPrecise ? 14.0 : 0.8)) {
        lastGestureAt_ = now;
        if (store.isExpanded()) {
            store.cycleExpandedTab(deltaX < 0);
        } else if (store.media().isActive) {
            if (deltaX < 0) {
                store.mediaService().nextTrack();
            } else {
                store.mediaService().previousTrack();
            }
        }
    }
}

void IslandWindowController::setAllowKeyInput(bool allow) {
    if (panel_) {
        panel_->setAllowKeyInput(allow);
    }
}

// Each step checks its own state, so calling this twice does nothing more. The panel is ordered
// out before it is destroyed.
void IslandWindowController::teardown() {
    hoverExpandTask_.cancel();
    collapseTask_.cancel();
    dragResetTask_.cancel();
    if (monitoring_) {
        desktop_.pointer.stop();
        monitoring_ = false;
    }
    if (store_) {
        store_->onLayoutNeedsUpdate = nullptr;
    }
    if (panel_) {
        panel_->orderOut();
        panel_.reset();
    }
}

} // namespace quillmere
