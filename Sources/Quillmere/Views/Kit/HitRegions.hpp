#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace quillmere {

// A token whose weak copies tell whether their owner still exists. A view keeps one; the hit
// regions it registers hold a weak copy, so a region outliving its view does nothing.
class Lifetime {
public:
    Lifetime() : token_(std::make_shared<char>()) {}
    Lifetime(const Lifetime&) : Lifetime() {}
    Lifetime& operator=(const Lifetime&) { return *this; }
    std::weak_ptr<const void> watch() const { return token_; }

private:
    std::shared_ptr<char> token_;
};

// What a view wants from the pointer over one area. Regions are registered while painting, in
// the painter's coordinates at that moment, so a scaled or moved view is hit where it is drawn.
struct HitHandlers {
    // Identity across frames: hover and a drag in progress follow the owner, not the region
    // object, since each paint registers fresh regions. Usually the view itself.
    const void* owner = nullptr;
    std::weak_ptr<const void> lifetime{}; // expired: the region is ignored
    std::function<void()> onTap{};
    std::function<void(bool)> onHover{};
    // Installed tooltip; an empty text is still installed (it hides any tooltip underneath).
    std::optional<QString> tooltip{};
    // A drag starts on press, without a minimum distance. Points are in the region's own
    // coordinates as they were when it was painted.
    std::function<void(QPointF)> onDragChanged{};
    std::function<void(QPointF)> onDragEnded{};
};

// The interactive areas of one painted frame, in paint order (later is on top), and the
// pointer's routing to them: taps and drags go to the topmost region that takes them; hover
// goes to every region under the pointer, as a view inside a hovered card is hovered too.
class HitRegions {
public:
    // Forgets the last frame's regions; call before painting a new frame. Pointer coordinates
    // are the device's, or with beginFrame those of the painter as it is now (a canvas drawn
    // scaled or offset keeps its own coordinates for the pointer).
    void clear();
    void beginFrame(const QPainter& painter);
    void add(const QPainter& painter, const QPainterPath& shape, HitHandlers handlers);
    void add(const QPainter& painter, const QRectF& rect, HitHandlers handlers);

    bool isEmpty() const { return regions_.empty(); }
    // Whether any region, interactive or not, lies under the point (the panel's input shape).
    bool contains(QPointF point) const;
    // The tooltip of the topmost region under the point that installs one.
    std::optional<QString> tooltipAt(QPointF point) const;
    // The owner that would take a tap or drag at the point.
    const void* tapTargetAt(QPointF point) const;

    // Pointer events, in the coordinates the frame was painted in.
    void pointerMoved(QPointF point);
    void pointerPressed(QPointF point);
    void pointerReleased(QPointF point);
    void pointerLeft();
    // Re-evaluates hover after a repaint moved things under a still pointer.
    void refreshHover();

    const void* pressedOwner() const { return pressed_; }

private:
    struct Region {
        QPainterPath shape; // in frame coordinates
        QTransform toLocal;
        HitHandlers handlers;
        bool watched = false; // registered with a lifetime
        bool isLive() const;
    };
    const Region* topmost(QPointF point, bool (*wants)(const Region&)) const;
    const Region* regionOf(const void* owner) const;
    void updateHover(std::optional<QPointF> point);

    std::vector<Region> regions_;
    QTransform deviceToFrame_;
    std::vector<const void*> hovered_;
    std::optional<QPointF> pointer_;
    const void* pressed_ = nullptr;
};

} // namespace quillmere
