#include "Quillmere/Views/Kit/Layout.hpp"

#include <algorithm>

namespace quillmere {

QRectF Insets::inset(const QRectF& rect) const {
    return QRectF(rect.left() + leading, rect.top() + top, std::max(0.0, rect.width() - leading - trailing),
                  std::max(0.0, rect.height() - top - bottom));
}

QSizeF Insets::grown(const QSizeF& size) const {
    return {size.width() + leading + trailing, size.height() + top + bottom};
}

StackItem StackItem::fixed(QSizeF size) {
    return {size, 0, false, false, false, false};
}

StackItem StackItem::shrinking(QSizeF ideal, double minMain) {
    return {ideal, std::max(0.0, minMain), false, true, false, false};
}

StackItem StackItem::spacer(double minLength) {
    return {QSizeF(0, 0), std::max(0.0, minLength), true, false, false, true};
}

StackItem StackItem::fill(double crossLength, double minLength) {
    return {
        QSizeF(0, std::max(0.0, crossLength)), std::max(0.0, minLength), true, false, crossLength < 0, false};
}

namespace {

// Rows and columns are the same algorithm with the axes swapped.
struct Axis {
    bool horizontal;
    double main(QSizeF s) const { return horizontal ? s.width() : s.height(); }
    double cross(QSizeF s) const { return horizontal ? s.height() : s.width(); }
    double mainStart(const QRectF& r) const { return horizontal ? r.left() : r.top(); }
    double crossStart(const QRectF& r) const { return horizontal ? r.top() : r.left(); }
    double mainLength(const QRectF& r) const { return horizontal ? r.width() : r.height(); }
    double crossLength(const QRectF& r) const { return horizontal ? r.height() : r.width(); }
    QSizeF size(double main, double cross) const {
        return horizontal ? QSizeF(main, cross) : QSizeF(cross, main);
    }
    QRectF rect(double mainPos, double crossPos, double main, double cross) const {
        return horizontal ? QRectF(mainPos, crossPos, main, cross) : QRectF(crossPos, mainPos, cross, main);
    }
};

double idealMain(const StackItem& item, const Axis& axis) {
    if (item.isSpacer || (item.grows && axis.main(item.size) <= 0)) {
        return item.minMain;
    }
    return axis.main(item.size);
}

double offsetFor(Alignment alignment, double room) {
    switch (alignment) {
    case Alignment::leading:
        return 0;
    case Alignment::center:
        return room / 2;
    case Alignment::trailing:
        return room;
    }
    return 0;
}

QSizeF measure(std::span<const StackItem> items, const StackOptions& options, const Axis& axis) {
    double main = 0;
    double cross = 0;
    for (const StackItem& item : items) {
        main += idealMain(item, axis);
        cross = std::max(cross, axis.cross(item.size));
    }
    if (!items.empty()) {
        main += options.spacing * static_cast<double>(items.size() - 1);
    }
    return options.insets.grown(axis.size(main, cross));
}

std::vector<QRectF> arrange(const QRectF& bounds, std::span<const StackItem> items,
                            const StackOptions& options, const Axis& axis) {
    std::vector<QRectF> rects;
    if (items.empty()) {
        return rects;
    }
    const QRectF inner = options.insets.inset(bounds);
    const double spacingTotal = options.spacing * static_cast<double>(items.size() - 1);
    const double available = axis.mainLength(inner) - spacingTotal;

    std::vector<double> lengths;
    lengths.reserve(items.size());
    double total = 0;
    for (const StackItem& item : items) {
        lengths.push_back(idealMain(item, axis));
        total += lengths.back();
    }

    double lead = 0;
    if (total > available) {
        double capacity = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].shrinks) {
                capacity += std::max(0.0, lengths[i] - items[i].minMain);
            }
        }
        const double take = std::min(total - available, capacity);
        if (capacity > 0) {
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (items[i].shrinks) {
                    const double give = std::max(0.0, lengths[i] - items[i].minMain);
                    lengths[i] -= give / capacity * take;
                }
            }
        }
    } else {
        const double extra = available - total;
        const auto growers =
            std::count_if(items.begin(), items.end(), [](const StackItem& i) { return i.grows; });
        if (growers > 0) {
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (items[i].grows) {
                    lengths[i] += extra / static_cast<double>(growers);
                }
            }
        } else {
            lead = offsetFor(options.main, extra);
        }
    }

    double position = axis.mainStart(inner) + lead;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const StackItem& item = items[i];
        const double crossRoom = axis.crossLength(inner);
        const double cross = item.fillsCross ? crossRoom : axis.cross(item.size);
        const double crossPos = axis.crossStart(inner) + offsetFor(options.cross, crossRoom - cross);
        rects.push_back(axis.rect(position, crossPos, lengths[i], cross));
        position += lengths[i] + options.spacing;
    }
    return rects;
}

} // namespace

QSizeF measureRow(std::span<const StackItem> items, const StackOptions& options) {
    return measure(items, options, Axis{true});
}

QSizeF measureColumn(std::span<const StackItem> items, const StackOptions& options) {
    return measure(items, options, Axis{false});
}

std::vector<QRectF> arrangeRow(const QRectF& bounds, std::span<const StackItem> items,
                               const StackOptions& options) {
    return arrange(bounds, items, options, Axis{true});
}

std::vector<QRectF> arrangeColumn(const QRectF& bounds, std::span<const StackItem> items,
                                  const StackOptions& options) {
    return arrange(bounds, items, options, Axis{false});
}

QRectF placeInLayers(const QRectF& bounds, QSizeF size, Alignment horizontal, Alignment vertical,
                     const Insets& insets) {
    const QRectF inner = insets.inset(bounds);
    return QRectF(inner.left() + offsetFor(horizontal, inner.width() - size.width()),
                  inner.top() + offsetFor(vertical, inner.height() - size.height()), size.width(),
                  size.height());
}

} // namespace quillmere
