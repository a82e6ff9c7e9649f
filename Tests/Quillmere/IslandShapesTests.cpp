#include "Quillmere/Views/IslandShapes.hpp"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace quillmere;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A path filled black into a transparent image without antialiasing, four device pixels to a
// point, with a margin around the shape so probes can look outside it.
class Canvas {
public:
    static constexpr int kScale = 4;
    static constexpr double kMargin = 8;

    Canvas(const QPainterPath& path, QSizeF size)
        : image(int((size.width() + 2 * kMargin) * kScale), int((size.height() + 2 * kMargin) * kScale),
                QImage::Format_ARGB32_Premultiplied) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.scale(kScale, kScale);
        painter.translate(kMargin, kMargin);
        painter.fillPath(path, Qt::black);
    }

    // Whether the device pixel holding the point (in the shape's coordinates) is painted.
    bool filled(QPointF p) const {
        const int x = int(std::floor((p.x() + kMargin) * kScale));
        const int y = int(std::floor((p.y() + kMargin) * kScale));
        EXPECT_TRUE(image.valid(x, y)) << "probe outside the canvas";
        return image.valid(x, y) && qAlpha(image.pixel(x, y)) > 0;
    }

    QImage image;
};

struct Probes {
    std::vector<QPointF> filled;
    std::vector<QPointF> empty;
};

void expectProbes(const Canvas& canvas, const Probes& probes) {
    for (const QPointF p : probes.filled) {
        EXPECT_TRUE(canvas.filled(p)) << "expected filled at (" << p.x() << ", " << p.y() << ")";
    }
    for (const QPointF p : probes.empty) {
        EXPECT_FALSE(canvas.filled(p)) << "expected empty at (" << p.x() << ", " << p.y() << ")";
    }
}

// Pixels that differ between two renderings.
int differingPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            count += (qAlpha(a.pixel(x, y)) > 0) != (qAlpha(b.pixel(x, y)) > 0);
        }
    }
    return count;
}

bool allCoordinatesFinite(const QPainterPath& path) {
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto element = path.elementAt(i);
        if (!std::isfinite(element.x) || !std::isfinite(element.y)) {
            return false;
        }
    }
    return true;
}

// The pill, neck and droplet most tests use: a 160 × 36 capsule and a 36-point droplet.
UnifiedIslandClusterShape cluster(double gap, double diameter = 36) {
    return {160, 36, 0, 18, diameter, gap, 24, 1};
}

} // namespace

// ---- IslandMorphShape ------------------------------------------------------------------------

TEST(IslandMorphShape, FillsTheBodyAndNothingElse) {
    const struct {
        const char* name;
        IslandMorphShape shape;
        QRectF rect;
        Probes probes;
    } cases[] = {
        {"capsule",
         {0, 18},
         {0, 0, 126, 36},
         {{{63, 18}, {63, 0.5}, {63, 35.5}, {0.5, 18}, {125.5, 18}, {6, 6}, {120, 30}},
          {{0.5, 0.5},
           {125.5, 0.5},
           {0.5, 35.5},
           {125.5, 35.5},
           {4.5, 4.5},
           {-0.5, 18},
           {126.5, 18},
           {63, -0.5},
           {63, 36.5}}}},
        {"drawn where the rect is",
         {0, 5},
         {30, 10, 50, 20},
         {{{55, 20}, {31, 20}, {79, 20}}, {{29, 20}, {81, 20}, {55, 9}, {55, 31}, {30.5, 10.5}}}},
        // Ears 30 on an 80-high body: the top edge spans the rect, the sides are inset by 30.
        {"eared",
         {30, 20},
         {0, 0, 300, 80},
         {{{150, 40}, {150, 0.5}, {40, 0.5}, {260, 0.5}, {31, 50}, {269, 50}, {150, 79.5}},
          {{29, 50}, {271, 50}, {30.5, 79.5}, {269.5, 79.5}, {150, -0.5}, {-0.5, 0.5}, {300.5, 0.5}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectProbes(Canvas(c.shape.path(c.rect), {c.rect.right(), c.rect.bottom()}), c.probes);
    }
}

// The continuous corner leaves the edge earlier and more gently than a circular one of the same
// radius, yet crosses the corner's diagonal at the same point, so it looks just as large.
TEST(IslandMorphShape, CornersAreContinuousNotCircular) {
    // Both sides long enough for the full lead-in of 1.528 r.
    const double r = 80;
    const QRectF rect(0, 0, 300, 260);
    QPainterPath circular;
    circular.addRoundedRect(rect, r, r);
    const Canvas circle(circular, rect.size());
    const Canvas continuous(IslandMorphShape{0, r}.path(rect), rect.size());

    const double onDiagonal = r * (1 - std::sqrt(0.5));
    const QPointF vertices[] = {{0, 0}, {300, 0}, {0, 260}, {300, 260}};
    for (const QPointF vertex : vertices) {
        SCOPED_TRACE(testing::Message() << "corner at " << vertex.x() << ", " << vertex.y());
        const QPointF inwards(vertex.x() == 0 ? 1 : -1, vertex.y() == 0 ? 1 : -1);
        const auto at = [&](double alongX, double alongY) {
            return vertex + QPointF(inwards.x() * alongX, inwards.y() * alongY);
        };
        // Where the circle has just reached the straight edge, the continuous corner still bends.
        EXPECT_TRUE(circle.filled(at(0.85 * r, 0.02 * r)));
        EXPECT_FALSE(continuous.filled(at(0.85 * r, 0.02 * r)));
        EXPECT_TRUE(circle.filled(at(0.02 * r, 0.85 * r)));
        EXPECT_FALSE(continuous.filled(at(0.02 * r, 0.85 * r)));
        // Well beyond both, the edge is straight.
        EXPECT_TRUE(continuous.filled(at(1.6 * r, 0.2)));
        // Both cross the diagonal at the same place.
        for (const Canvas* canvas : {&circle, &continuous}) {
            EXPECT_TRUE(canvas->filled(at(onDiagonal + 0.7, onDiagonal + 0.7)));
            EXPECT_FALSE(canvas->filled(at(onDiagonal - 0.7, onDiagonal - 0.7)));
        }
    }
}

// Ears are concave: just under the top edge the fill reaches out over the ear, while inside the
// ear's circle, nearer the outer corner, it is empty.
TEST(IslandMorphShape, EarsAreConcave) {
    const double w = 300;
    const double q = 30; // ear 30 on an 80-high rect: the arc radius is the ear itself
    const Canvas canvas(IslandMorphShape{30, 20}.path({0, 0, w, 80}), {w, 80});
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right ? "right ear" : "left ear");
        // Distance in from the rect's outer side.
        const auto at = [&](double inset, double y) { return QPointF(right ? w - inset : inset, y); };
        EXPECT_TRUE(canvas.filled(at(q - 1, 1)));
        EXPECT_TRUE(canvas.filled(at(q - 8, 0.5)));
        EXPECT_FALSE(canvas.filled(at(2, 1)));
        EXPECT_FALSE(canvas.filled(at(9, 9)));
        EXPECT_FALSE(canvas.filled(at(q - 1, q - 1)));
        EXPECT_TRUE(canvas.filled(at(q + 1, q - 1)));
    }
}

TEST(IslandMorphShape, FitsItsRadiiIntoTheRect) {
    const struct {
        const char* name;
        IslandMorphShape shape;
        QSizeF size;
        Probes probes;
    } cases[] = {
        // Ears limited to 300 × 0.22 = 66: the sides stand at 66 and 234, not at 100 and 200.
        {"ear 100 in 300", {100, 0}, {300, 80}, {{{67, 60}, {233, 60}}, {{65, 60}, {235, 60}}}},
        // The arc radius is 28 × 0.48 = 13.44, short of the 14 inset: a small ledge at y = 13.44
        // joins each arc to its side, filled just above and empty just below.
        {"ear 14 in 212 × 28",
         {14, 6},
         {212, 28},
         {{{14.5, 20}, {197.5, 20}, {13.7, 13.2}, {198.3, 13.2}},
          {{13.5, 20}, {198.5, 20}, {13.7, 13.7}, {198.3, 13.7}}}},
        // Bottom corners limited to half the height: a quarter circle of 18 from y = 18 down.
        {"bottom radius 50 on 36 high",
         {10, 50},
         {300, 36},
         {{{289.5, 17}, {10.5, 17}, {272, 35.5}, {28, 35.5}, {285, 30}},
          {{289.5, 35}, {10.5, 35}, {287, 33}, {13, 33}}}},
        {"bottom radius 0.2 is square", {10, 0.2}, {300, 36}, {{{289.9, 35.9}, {10.1, 35.9}}, {}}},
        {"bottom radius 3 is round", {10, 3}, {300, 36}, {{}, {{289.7, 35.7}, {10.3, 35.7}}}},
        {"rounded rect at radius 0.2 is square", {0, 0.2}, {100, 30}, {{{0.1, 0.1}, {99.9, 29.9}}, {}}},
        // Up to 0.25 the ears are dropped and the top corners round like the bottom ones.
        {"ear 0.25", {0.25, 18}, {126, 36}, {{}, {{1, 1}, {125, 1}}}},
        {"ear 0.26", {0.26, 18}, {126, 36}, {{{1, 1}, {125, 1}}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectProbes(Canvas(c.shape.path({{0, 0}, c.size}), c.size), c.probes);
    }
}

TEST(IslandMorphShape, IsMirrorSymmetric) {
    const struct {
        IslandMorphShape shape;
        QSizeF size;
        bool alsoUpsideDown;
    } cases[] = {
        {{0, 18}, {126, 36}, true},   {{0, 80}, {300, 200}, true},  {{0, 12}, {40, 200}, true},
        {{14, 10}, {212, 28}, false}, {{30, 20}, {300, 80}, false}, {{0.26, 5}, {100, 30}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.size.width() << " × " << c.size.height() << ", ear " << c.shape.topEarRadius);
        const Canvas canvas(c.shape.path({{0, 0}, c.size}), c.size);
        // The rasteriser may round the odd pixel along a curve differently from its mirror image;
        // allow one in a hundred along the outline.
        const int tolerance = int(c.size.width() + c.size.height()) * 2 * Canvas::kScale / 100;
        EXPECT_LE(differingPixels(canvas.image, canvas.image.mirrored(true, false)), tolerance);
        if (c.alsoUpsideDown) {
            EXPECT_LE(differingPixels(canvas.image, canvas.image.mirrored(false, true)), tolerance);
        }
    }
}

// ---- MetaballBridgeShape ---------------------------------------------------------------------

TEST(MetaballBridgeShape, DrawsTheNeckOnlyWhileTheDropletIsClose) {
    const struct {
        double gap;
        double rectY;
        bool neck;
    } cases[] = {
        {6, 0, true}, {20, 0, true}, {23.9, 30, true}, {24, 0, false}, {30, 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "gap " << c.gap << ", rect at y = " << c.rectY);
        const MetaballBridgeShape shape{160, 36, 36, c.gap, 24, 1};
        const QRectF rect(0, c.rectY, 260, 36);
        const QPainterPath path = shape.path(rect);
        EXPECT_EQ(path.isEmpty(), !c.neck);
        EXPECT_EQ(path.fillRule(), Qt::WindingFill);
        const Canvas canvas(path, {260, c.rectY + 36});
        const double midY = c.rectY + 18;
        EXPECT_EQ(canvas.filled({160 + c.gap / 2, midY}), c.neck);
        // The neck alone: neither the pill's middle nor the droplet's far side.
        EXPECT_FALSE(canvas.filled({100, midY}));
        EXPECT_FALSE(canvas.filled({160 + c.gap + 34, midY}));
    }
}

// ---- UnifiedIslandClusterShape ---------------------------------------------------------------

TEST(UnifiedIslandClusterShape, JoinsPillAndDropletByANeckOnlyWhileClose) {
    UnifiedIslandClusterShape bigEars{100, 36, 60, 18, 20, 4, 2, 1};
    const struct {
        const char* name;
        UnifiedIslandClusterShape shape;
        Probes probes;
    } cases[] = {
        // Filled while close: the neck's waist, the droplet's near edge inside the neck, its centre.
        {"close",
         cluster(6),
         {{{163, 18}, {168, 18}, {184, 18}, {80, 18}}, {{163, 1}, {163, 35}, {203, 18}}}},
        {"stretched", cluster(20), {{{170, 18}, {182, 18}, {198, 18}}, {{170, 2}, {170, 34}}}},
        {"apart", cluster(30), {{{208, 18}, {80, 18}}, {{175, 18}, {161, 18}}}},
        {"emerging from inside the pill", cluster(-34), {{{161, 18}, {80, 18}}, {{163, 18}}}},
        // The droplet keeps its gap from the body's side, here 220 - 48.4 after the ears were
        // narrowed to fit.
        {"ears narrowed", bigEars, {{{171, 18}, {185.6, 18}}, {{173.6, 18}, {196, 18}}}},
        {"eared notch pill", {184, 28, 14, 10, 28, 30, 24, 1}, {{{242, 14}, {150, 14}}, {{213, 14}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectProbes(Canvas(c.shape.path({}), {260, 40}), c.probes);
    }
}

TEST(UnifiedIslandClusterShape, IsTheBodyAloneWithoutAVisibleDroplet) {
    const struct {
        const char* name;
        UnifiedIslandClusterShape shape;
    } cases[] = {
        {"no droplet", cluster(6, 0)},
        {"droplet of 1", cluster(6, 1)},
        {"droplet deep inside the pill", cluster(-40)},
        {"droplet exactly at the emerging limit", cluster(-35)},
        {"eared, no droplet", {184, 28, 14, 10, 0, 6, 24, 1}},
        {"gap not a number", cluster(kNaN)},
        {"droplet not a number", cluster(6, kNaN)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double ear = c.shape.topEarRadius;
        const QPainterPath body = IslandMorphShape{ear, c.shape.bottomCornerRadius}.path(
            {0, 0, c.shape.pillWidth + 2 * ear, c.shape.pillHeight});
        // The rect a view proposes plays no part.
        EXPECT_EQ(c.shape.path({50, 50, 10, 10}), body);
    }
    EXPECT_NE(cluster(-34).path({}), cluster(-35).path({}));
}

// A true union leaves no overlapping pieces behind, so it fills the same under either fill rule.
TEST(UnifiedIslandClusterShape, IsOneTrueUnionWithTheWindingRule) {
    const UnifiedIslandClusterShape cases[] = {
        cluster(6), cluster(20), cluster(30), cluster(-20), {184, 28, 14, 10, 28, 8, 24, 1},
    };
    for (const auto& shape : cases) {
        SCOPED_TRACE(shape.currentGap);
        const QPainterPath path = shape.path({});
        EXPECT_EQ(path.fillRule(), Qt::WindingFill);
        QPainterPath evenOdd = path;
        evenOdd.setFillRule(Qt::OddEvenFill);
        EXPECT_EQ(differingPixels(Canvas(path, {260, 40}).image, Canvas(evenOdd, {260, 40}).image), 0);
    }
    for (const double ear : {0.0, 14.0}) {
        EXPECT_EQ(IslandMorphShape(ear, 10).path(QRectF(0, 0, 212, 28)).fillRule(), Qt::WindingFill);
    }
}

// ---- all shapes ------------------------------------------------------------------------------

TEST(IslandShapes, InterpolateTheirAnimatableDataAndJumpTheRest) {
    const UnifiedIslandClusterShape from{160, 36, 0, 18, 36, 6, 24, 1};
    const UnifiedIslandClusterShape to{200, 28, 14, 10, 20, 30, 12, 0.5};
    const UnifiedIslandClusterShape halfway = interpolated(from, to, 0.5);
    EXPECT_EQ(halfway.animatableData(), (UnifiedIslandClusterShape::AnimatableData{18, {180, 14}}));
    EXPECT_EQ(halfway.currentGap, 18);
    EXPECT_EQ(halfway.pillWidth, 180);
    EXPECT_EQ(halfway.bottomCornerRadius, 14);
    EXPECT_EQ(halfway.withAnimatableData(to.animatableData()), to);
    EXPECT_EQ(interpolated(from, to, 1), to);
    EXPECT_EQ(interpolated(from, to, 0).animatableData(), from.animatableData());

    const MetaballBridgeShape bridge = interpolated(MetaballBridgeShape{160, 36, 36, 0, 20, 1},
                                                    MetaballBridgeShape{150, 30, 30, 10, 30, 0}, 0.25);
    EXPECT_EQ(bridge, (MetaballBridgeShape{150, 30, 30, 2.5, 22.5, 0}));

    const IslandMorphShape morph = interpolated(IslandMorphShape{0, 18}, IslandMorphShape{14, 10}, 0.5);
    EXPECT_EQ(morph, (IslandMorphShape{7, 14}));
}

TEST(IslandShapes, NonsenseInputDrawsNothingOrSomethingFinite) {
    const QRectF good(0, 0, 126, 36);
    const std::vector<QPainterPath> paths = {
        IslandMorphShape{kNaN, kNaN}.path(good),
        IslandMorphShape{kInf, kInf}.path(good),
        IslandMorphShape{-5, -5}.path(good),
        IslandMorphShape{14, 10}.path({0, 0, -20, 0}),
        IslandMorphShape{14, 10}.path({0, 0, kNaN, 36}),
        IslandMorphShape{14, 10}.path({kInf, 0, 100, 36}),
        MetaballBridgeShape{kNaN, 36, 36, 6, 24, 1}.path(good),
        MetaballBridgeShape{160, 36, 36, 6, kInf, kNaN}.path(good),
        MetaballBridgeShape{160, 36, 36, 6, 24, 1}.path({0, kNaN, 10, 10}),
        UnifiedIslandClusterShape{kNaN, 36, 0, 18, 36, 6, 24, 1}.path(good),
        UnifiedIslandClusterShape{160, kInf, 0, 18, 36, 6, 24, 1}.path(good),
        UnifiedIslandClusterShape{160, 36, kNaN, kNaN, kInf, kInf, kNaN, kNaN}.path(good),
        UnifiedIslandClusterShape{160, 36, 0, 18, 36, kInf, 24, 1}.path(good),
        UnifiedIslandClusterShape{160, 36, 0, 18, 36, 6, kInf, 9}.path(good),
        UnifiedIslandClusterShape{-50, -10, -3, -3, 36, 6, 24, 1}.path(good),
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_TRUE(allCoordinatesFinite(paths[i])) << i;
        EXPECT_EQ(paths[i].fillRule(), Qt::WindingFill) << i;
    }
    EXPECT_TRUE(IslandMorphShape(14, 10).path(QRectF(0, 0, kNaN, 36)).isEmpty());
    EXPECT_FALSE(IslandMorphShape(kNaN, kNaN).path(good).isEmpty());
}
