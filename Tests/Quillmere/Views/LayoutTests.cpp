/*
 * Checks the stack layout functions as pure geometry. Rows and columns are arranged from a table
 * of cases and compared child by child, measuring is checked against hand-written sums, and
 * single-item layer placement is checked for each alignment.
 */
#include "Quillmere/Views/Kit/Layout.hpp"

#include <gtest/gtest.h>
#include <vector>

using namespace quillmere;

namespace {

::testing::AssertionResult sameRects(const std::vector<QRectF>& actual, const std::vector<QRectF>& expected) {
    // A size mismatch is reported first; otherwise the first child off by more than 1e-6 on any
    // edge is named, with both rects.
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure() << actual.size() << " rects, expected " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const QRectF& a = actual[i];
        const QRectF& e = expected[i];
        if (std::abs(a.x() - e.x()) > 1e-6 || std::abs(a.y() - e.y()) > 1e-6 ||
            std::abs(a.width() - e.width()) > 1e-6 || std::abs(a.height() - e.height()) > 1e-6) {
            return ::testing::AssertionFailure()
                   << "child " << i << " at (" << a.x() << ", " << a.y() << ", " << a.width() << " × "
                   << a.height() << "), expected (" << e.x() << ", " << e.y() << ", " << e.width() << " × "
                   << e.height() << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(Layout, StacksPlaceTheirChildren) {
    using S = StackItem;
    // Spacer example: insets of 12 leave 76 points, the fixed 10 + 20 plus two gaps of 8 take 46,
    // so the spacer gets 30 and is drawn with zero height at the row's middle.
    struct Case {
        const char* name;
        bool row;
        QRectF bounds;
        std::vector<StackItem> items;
        StackOptions options;
        std::vector<QRectF> expected;
    };
    // First case: 10 + 8 + 20 = 38 in 100 leaves 62, halved, so the first child starts at 31 and
    // the second at 31 + 10 + 8 = 49; heights 10 and 4 in a 20-point row centre at 5 and 8.
    const Case cases[] = {
        {"a rigid row is centred both ways",
         true,
         {0, 0, 100, 20},
         {S::fixed({10, 10}), S::fixed({20, 4})},
         {.spacing = 8},
         {{31, 5, 10, 10}, {49, 8, 20, 4}}},
        {"a spacer pushes the ends apart, inside the insets",
         true,
         {0, 0, 100, 20},
         {S::fixed({10, 10}), S::spacer(4), S::fixed({20, 20})},
         {.spacing = 8, .insets = Insets::symmetric(12, 0)},
         {{12, 5, 10, 10}, {30, 10, 30, 0}, {68, 0, 20, 20}}},
        {"two spacers put a badge midway between the two times",
         true,
         {0, 0, 200, 12},
         {S::fixed({30, 12}), S::spacer(), S::fixed({20, 10}), S::spacer(), S::fixed({30, 12})},
         {},
         {{0, 0, 30, 12}, {30, 6, 60, 0}, {90, 1, 20, 10}, {110, 6, 60, 0}, {170, 0, 30, 12}}},
        {"a long title gives way so the spacer keeps its minimum and the bars fit",
         true,
         {0, 0, 100, 14},
         {S::fixed({24, 24}), S::shrinking({120, 14}), S::spacer(4), S::fixed({22, 14})},
         {.spacing = 9},
         {{0, -5, 24, 24}, {33, 0, 23, 14}, {65, 7, 4, 0}, {78, 0, 22, 14}}},
        {"shrinking stops at the minimum and the rest overflows at the trailing end",
         true,
         {0, 0, 50, 10},
         {S::shrinking({40, 10}, 30), S::fixed({30, 10})},
         {},
         {{0, 0, 30, 10}, {30, 0, 30, 10}}},
        {"a fill takes what the labels leave, across the full height when asked",
         true,
         {10, 0, 200, 8},
         {S::fixed({34, 8}), S::fill(-1), S::fixed({38, 8})},
         {.spacing = 8},
         {{10, 0, 34, 8}, {52, 0, 112, 8}, {172, 0, 38, 8}}},
        {"fills and spacers share the leftover equally",
         true,
         {0, 0, 100, 10},
         {S::fill(4), S::spacer(10)},
         {},
         {{0, 3, 45, 4}, {45, 5, 55, 0}}},
        {"a leading-aligned column stacks from the top when there is no spacer",
         false,
         {0, 0, 50, 100},
         {S::fixed({40, 14}), S::fixed({20, 12})},
         {.spacing = 2, .cross = Alignment::leading, .main = Alignment::leading},
         {{0, 0, 40, 14}, {0, 16, 20, 12}}},
        {"a trailing column sits at the bottom right",
         false,
         {0, 0, 50, 100},
         {S::fixed({40, 14}), S::fixed({20, 12})},
         {.spacing = 2, .insets = Insets::all(4), .cross = Alignment::trailing, .main = Alignment::trailing},
         {{6, 68, 40, 14}, {26, 84, 20, 12}}},
        {"an empty stack has no children", true, {0, 0, 10, 10}, {}, {}, {}},
    };
    // In the long-title case, 24 + 4 + 22 plus three gaps of 9 take 77 of 100, leaving 23 for the
    // title, and the 24-tall child centred in a 14-tall row sits at y −5. With fill(4) and
    // spacer(10), the 90 left after the spacer's minimum is split 45 each, giving the fill 45 and
    // the spacer 10 + 45. The trailing column's 14 + 2 + 12 = 28 ends at the inset bottom 96, so
    // it starts at 68.
    for (const Case& c : cases) {
        const auto rects =
            c.row ? arrangeRow(c.bounds, c.items, c.options) : arrangeColumn(c.bounds, c.items, c.options);
        EXPECT_TRUE(sameRects(rects, c.expected)) << c.name;
    }
}

TEST(Layout, MeasuringGivesTheIdealSizeWithSpacersAtTheirMinimum) {
    // The spacer counts at its 4-point minimum in both directions; the row's height is its tallest
    // child, 12, and the column's width its widest, 30, each plus the insets.
    const StackItem items[] = {StackItem::fixed({10, 6}), StackItem::spacer(4),
                               StackItem::shrinking({30, 12})};
    const StackOptions options{.spacing = 8, .insets = Insets::symmetric(12, 3)};
    EXPECT_EQ(measureRow(items, options), QSizeF(12 + 10 + 8 + 4 + 8 + 30 + 12, 3 + 12 + 3));
    EXPECT_EQ(measureColumn(items, options), QSizeF(12 + 30 + 12, 3 + 6 + 8 + 4 + 8 + 12 + 3));
    // Arranged in exactly its measured size, a row gives every child its ideal length.
    const auto rects = arrangeRow(QRectF(QPointF(0, 0), measureRow(items, options)), items, options);
    EXPECT_DOUBLE_EQ(rects[2].width(), 30);
    EXPECT_DOUBLE_EQ(rects[1].width(), 4);
}

TEST(Layout, LayersAlignInsideTheirInsets) {
    const QRectF bounds(0, 0, 100, 50);
    // The default alignment centres: (100 − 20) / 2 = 40 and (50 − 10) / 2 = 20.
    EXPECT_EQ(placeInLayers(bounds, {20, 10}), QRectF(40, 20, 20, 10));
    EXPECT_EQ(placeInLayers(bounds, {20, 10}, Alignment::leading, Alignment::leading, Insets::all(5)),
              QRectF(5, 5, 20, 10));
    EXPECT_EQ(placeInLayers(bounds, {20, 10}, Alignment::trailing, Alignment::trailing),
              QRectF(80, 40, 20, 10));
}
