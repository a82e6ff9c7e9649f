#pragma once

#ifndef Q_MOC_RUN
#include "Quillmere/Views/DynamicIslandRootView.hpp"
#include "Quillmere/Views/Kit/FrameDriver.hpp"
#include "Quillmere/Views/Kit/HitRegions.hpp"
#include "Quillmere/Windows/IslandWindowController.hpp"
#endif

#include <QImage>
#include <QRasterWindow>
#include <QRegion>
#include <memory>
#include <optional>

namespace quillmere {

class IslandStore;
class IslandTaskFieldHost;
class WaylandLayerSurface;
class X11DesktopWatcher;

// The island's own window: frameless, transparent, above the other windows on every desktop,
// never focused unless the card asks for key input. It paints the root view only while
// something moves, at the pace its screen shows frames, and takes clicks only where the
// controller says; the rest falls through to the windows below. Without a compositor the
// window is cut to the island's outline, so no dark canvas shows around it. On Wayland it is a
// layer surface, which stays mapped while the island is hidden (empty and click-through):
// hiding a window there destroys its surface, and the role with it.
class IslandPanel final : public QRasterWindow, public IslandPanelSurface {
    Q_OBJECT
public:
    IslandPanel(IslandStore& store, Scheduler& scheduler, IslandWindowController& controller);
    ~IslandPanel() override;

    void setFrame(const Rect& canvas) override;
    void orderFront() override;
    void orderOut() override;
    bool isVisible() const override;
    void setInputArea(std::optional<Rect> area) override;
    void setAllowKeyInput(bool allow) override;
    bool allowKeyInput() const override { return allowKeyInput_; }

    // After each frame reached the window's buffer; for measuring how soon a change shows.
    std::function<void()> onFramePainted;

    // Qt's top-left, Y-down desktop rectangle of a global bottom-left, Y-up one.
    static QRect toDesktop(const Rect& global);
    // Where the pointer is, in global bottom-left, Y-up points. X11 tells it anywhere on the
    // desktop. Wayland tells nobody where the pointer is but the surface it is over: there it
    // comes from the panel's own pointer events, and outside the panel (or without one) it is
    // `nowhere`.
    static Point pointerLocation(const IslandPanel* panel);
    // A point on no screen, far from the island and its wake zone.
    static constexpr Point nowhere{-1.0e6, -1.0e6};

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void applyInputArea();
    // Gives the layer surface the canvas's screen, size and place on that screen (Wayland).
    void placeLayer();
    // Remembers which window has the keyboard, while it is not ours, to give it back later.
    void noteKeyboardOwner();
    void applyOutline(const QImage& frame);
    void paintFrame(QPainter& painter);
    // After a frame reached the window's buffer.
    void framePainted();
    void traceFrame();
    // Runs a drag out of the island until it is dropped or cancelled.
    void startDrag(std::unique_ptr<QMimeData> data);

    IslandStore& store_;
    IslandWindowController& controller_;
    FrameDriver frames_;
    HitRegions hits_;
    std::unique_ptr<DynamicIslandRootView> rootView_;
    std::unique_ptr<X11DesktopWatcher> desktop_;
    std::unique_ptr<IslandTaskFieldHost> taskField_;
    std::unique_ptr<WaylandLayerSurface> layer_; // on Wayland only
    // Where the pointer is over the panel, in window coordinates; nothing while it is not.
    std::optional<QPointF> pointerInPanel_;
    WId focusBeforeKeyInput_ = 0; // where the keyboard goes back when the card is not typing
    Rect canvas_;
    std::optional<Rect> inputArea_;
    bool allowKeyInput_ = false;
    bool shown_ = false;
    std::optional<QRegion> outline_;
    int frameTrace_ = -1; // QUILLMERE_TRACE_FRAMES's file, when set
};

} // namespace quillmere
