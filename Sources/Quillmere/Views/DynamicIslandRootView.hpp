#pragma once

#include "Quillmere/Views/Kit/FrameDriver.hpp"
#include "Quillmere/Views/Kit/PaintContext.hpp"
#include "QuillmereCore/IslandStateMachine.hpp"

#include <QRectF>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMimeData;

namespace quillmere {

class IslandExpandedPagesView;
class IslandStore;
class MorphNamespace;

// The island as a whole: the black or glass body at the size the layout metrics give, the
// droplet and its liquid neck, the glow and shadow, and the content of the current surface mode.
// It reads everything from the store, asks the frame driver for frames while something moves,
// and sends taps and drops back to the store.
class DynamicIslandRootView {
public:
    static constexpr double canvasWidth = fixedCanvasWidth;
    static constexpr double canvasHeight = fixedCanvasHeight;
    static constexpr double hoverScale = 1.035;
    static constexpr const char* hiddenCaption = "灵动岛当前处于关闭或隐身状态";

    // The embedded preview (manager console) never scales on hover, keeps the island close to
    // its top edge and says so in words when the island is hidden.
    DynamicIslandRootView(IslandStore& store, FrameDriver& frames, bool isEmbeddedPreview = false);
    ~DynamicIslandRootView();
    DynamicIslandRootView(const DynamicIslandRootView&) = delete;
    DynamicIslandRootView& operator=(const DynamicIslandRootView&) = delete;

    bool isEmbeddedPreview() const;

    // Paints into `bounds`: in the panel the 880 × 500 canvas, in the preview whatever area it
    // is given. The island hangs from the top centre of bounds. Registers the pill and droplet
    // taps in context.hits.
    void paint(PaintContext& context, const QRectF& bounds);

    // Where the pill and the droplet are drawn this frame, before the hover scale and the
    // entry transition (the droplet's rect is empty without one).
    QRectF pillFrame(const QRectF& bounds) const;
    QRectF dropletFrame(const QRectF& bounds) const;

    // What a click does; the hit regions call these.
    void tapPill();
    void tapDroplet();

    // Drag and drop onto the island. The host tells the view when a drag enters or leaves and
    // hands it the data on drop; the return value is whether the drop was taken.
    void setDropTargeted(bool targeted);
    bool isDropTargeted() const;
    static bool canAccept(const QMimeData& data);
    bool drop(const QMimeData& data);
    // Where dropped things go: the shelf connects these. File URLs arrive as text ("file:///…").
    std::function<void(std::vector<std::string> fileURLs)> onDropFiles;
    std::function<void(std::string text)> onDropText;
    // Dragging something out of the island (a shelf card): the host runs the drag with this
    // data, then ends the press in its hit regions.
    std::function<void(std::unique_ptr<QMimeData> data)> onStartDrag;

    // When set, paints the expanded card's content in place of the card view's pages, given the
    // card's frame; the view itself still draws the card's body, shadow and morph.
    std::function<void(PaintContext& context, const QRectF& card)> paintExpandedPages;

    // The card of the current expansion while it is shown and takes input; null otherwise. The
    // panel hosts the card's text field through it. Valid until the next paint.
    IslandExpandedPagesView* expandedCard();

    // The view's own animated state.
    double animatedDropletGap() const;
    double airPodsSpinDegrees() const;
    MorphNamespace& morphNamespace();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quillmere
