#include "Quillmere/Views/Kit/HitRegions.hpp"

#include <QPainter>
#include <algorithm>
#include <utility>

namespace quillmere {

bool HitRegions::Region::isLive() const {
    // A region registered without a lifetime lives as long as the frame.
    return !watched || !handlers.lifetime.expired();
}

namespace {

// Handlers run on copies: a handler may repaint, which replaces the regions it came from.
template <typename Function, typename... Args> void call(const Function& handler, Args&&... args) {
    if (handler) {
        Function copy = handler;
        copy(std::forward<Args>(args)...);
    }
}

} // namespace

void HitRegions::clear() {
    regions_.clear();
    deviceToFrame_.reset();
}

void HitRegions::beginFrame(const QPainter& painter) {
    clear();
    deviceToFrame_ = painter.worldTransform().inverted();
}

void HitRegions::add(const QPainter& painter, const QPainterPath& shape, HitHandlers handlers) {
    const QTransform transform = painter.worldTransform() * deviceToFrame_;
    bool invertible = false;
    const QTransform inverse = transform.inverted(&invertible);
    if (!invertible) {
        return; // scaled to nothing: cannot be hit
    }
    const bool watched = !handlers.lifetime.expired();
    regions_.push_back({transform.map(shape), inverse, std::move(handlers), watched});
}

void HitRegions::add(const QPainter& painter, const QRectF& rect, HitHandlers handlers) {
    QPainterPath path;
    path.addRect(rect);
    add(painter, path, std::move(handlers));
}

const HitRegions::Region* HitRegions::topmost(QPointF point, bool (*wants)(const Region&)) const {
    for (auto it = regions_.rbegin(); it != regions_.rend(); ++it) {
        if (it->isLive() && wants(*it) && it->shape.contains(point)) {
            return &*it;
        }
    }
    return nullptr;
}

const HitRegions::Region* HitRegions::regionOf(const void* owner) const {
    if (owner == nullptr) {
        return nullptr;
    }
    for (auto it = regions_.rbegin(); it != regions_.rend(); ++it) {
        if (it->handlers.owner == owner && it->isLive()) {
            return &*it;
        }
    }
    return nullptr;
}

bool HitRegions::contains(QPointF point) const {
    return topmost(point, [](const Region&) { return true; }) != nullptr;
}

std::optional<QString> HitRegions::tooltipAt(QPointF point) const {
    const Region* region = topmost(point, [](const Region& r) { return r.handlers.tooltip.has_value(); });
    return region != nullptr ? region->handlers.tooltip : std::nullopt;
}

const void* HitRegions::tapTargetAt(QPointF point) const {
    const Region* region = topmost(point, [](const Region& r) {
        return static_cast<bool>(r.handlers.onTap) || static_cast<bool>(r.handlers.onDragChanged);
    });
    return region != nullptr ? region->handlers.owner : nullptr;
}

void HitRegions::updateHover(std::optional<QPointF> point) {
    std::vector<const void*> now;
    if (point) {
        for (const Region& region : regions_) {
            if (region.isLive() && region.handlers.onHover && region.handlers.owner != nullptr &&
                region.shape.contains(*point) &&
                std::find(now.begin(), now.end(), region.handlers.owner) == now.end()) {
                now.push_back(region.handlers.owner);
            }
        }
    }
    const std::vector<const void*> before = std::exchange(hovered_, now);
    for (const void* owner : before) {
        if (std::find(now.begin(), now.end(), owner) == now.end()) {
            // An owner that painted no region this frame is gone from the screen; there is no
            // one left to tell.
            if (const Region* region = regionOf(owner)) {
                call(region->handlers.onHover, false);
            }
        }
    }
    for (const void* owner : now) {
        if (std::find(before.begin(), before.end(), owner) == before.end()) {
            if (const Region* region = regionOf(owner)) {
                call(region->handlers.onHover, true);
            }
        }
    }
}

void HitRegions::pointerMoved(QPointF point) {
    pointer_ = point;
    if (pressed_ != nullptr) {
        if (const Region* region = regionOf(pressed_)) {
            call(region->handlers.onDragChanged, region->toLocal.map(point));
        }
    }
    updateHover(point);
}

void HitRegions::pointerPressed(QPointF point) {
    pointer_ = point;
    const Region* region = topmost(point, [](const Region& r) {
        return r.handlers.owner != nullptr &&
               (static_cast<bool>(r.handlers.onTap) || static_cast<bool>(r.handlers.onDragChanged));
    });
    pressed_ = region != nullptr ? region->handlers.owner : nullptr;
    if (region != nullptr) {
        call(region->handlers.onDragChanged, region->toLocal.map(point));
    }
}

void HitRegions::pointerReleased(QPointF point) {
    pointer_ = point;
    const void* owner = std::exchange(pressed_, nullptr);
    const Region* region = regionOf(owner);
    if (region == nullptr) {
        return;
    }
    if (region->handlers.onDragEnded) {
        call(region->handlers.onDragEnded, region->toLocal.map(point));
    } else if (region->shape.contains(point)) {
        // A press that slides off the view before release is not a tap.
        call(region->handlers.onTap);
    }
}

void HitRegions::pointerLeft() {
    pointer_.reset();
    updateHover(std::nullopt);
}

void HitRegions::refreshHover() {
    updateHover(pointer_);
}

} // namespace quillmere
