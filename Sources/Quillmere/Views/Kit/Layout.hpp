#pragma once

#include <QRectF>
#include <QSizeF>
#include <span>
#include <vector>

namespace quillmere {

// Where a child sits across a stack, or along it when the children leave room over. On the
// vertical axis leading is the top.
enum class Alignment { leading, center, trailing };

struct Insets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;

    static Insets all(double length) { return {length, length, length, length}; }
    static Insets symmetric(double horizontal, double vertical) {
        return {vertical, horizontal, vertical, horizontal};
    }
    QRectF inset(const QRectF& rect) const;
    QSizeF grown(const QSizeF& size) const;
};

// One child of a row or a column, described by how much room it wants and how it gives way.
// "Main" is the stack's own axis (width in a row, height in a column), "cross" the other one.
struct StackItem {
    QSizeF size{};        // ideal size
    double minMain = 0;   // shortest it accepts along the main axis (shrinking items, spacers, fills)
    bool grows = false;   // shares the room left over (spacers, bars that take the rest)
    bool shrinks = false; // gives up length down to minMain when room runs short
    bool fillsCross = false;
    bool isSpacer = false;

    // Keeps its size: symbols, circles, fixed frames.
    static StackItem fixed(QSizeF size);
    // Wants its ideal width but gives it up down to minMain, for one-line text that elides.
    static StackItem shrinking(QSizeF ideal, double minMain = 0);
    // A flexible space of at least minLength.
    static StackItem spacer(double minLength = 0);
    // Takes what is left along the main axis; crossLength < 0 fills the cross axis too.
    static StackItem fill(double crossLength, double minLength = 0);
};

struct StackOptions {
    double spacing = 0;
    Insets insets{};
    Alignment cross = Alignment::center;
    Alignment main = Alignment::center; // only when nothing grows
};

// Ideal size of a stack: children at their ideal lengths, spacers at their minimum.
QSizeF measureRow(std::span<const StackItem> items, const StackOptions& options = {});
QSizeF measureColumn(std::span<const StackItem> items, const StackOptions& options = {});

// The children's rectangles inside `bounds`, in the children's order. Room left over goes to
// the growing children in equal shares (spacers never below their minimum); without any, the
// block is placed by options.main. When room runs short, shrinking children give way in
// proportion to what they can give; what still does not fit overflows at the trailing end.
std::vector<QRectF> arrangeRow(const QRectF& bounds, std::span<const StackItem> items,
                               const StackOptions& options = {});
std::vector<QRectF> arrangeColumn(const QRectF& bounds, std::span<const StackItem> items,
                                  const StackOptions& options = {});

// One layer of an overlay: a child of `size` placed inside bounds (after insets).
QRectF placeInLayers(const QRectF& bounds, QSizeF size, Alignment horizontal = Alignment::center,
                     Alignment vertical = Alignment::center, const Insets& insets = {});

} // namespace quillmere
