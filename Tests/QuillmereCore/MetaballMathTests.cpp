#include "QuillmereCore/MetaballMath.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

using namespace quillmere;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double pi = std::numbers::pi;

struct Circles {
    Point c1;
    double r1;
    Point c2;
    double r2;
    double maxBridgeGap;
    double neckTension;
};

std::optional<MetaballBridgePoints> solve(const Circles& c) {
    return MetaballSolver::solveBridge(c.c1, c.r1, c.c2, c.r2, c.maxBridgeGap, c.neckTension);
}

// Two circles of radius 18 on the line y = 0, their centres d apart.
Circles twins(double d, double maxBridgeGap = 24, double neckTension = 1) {
    return {{0, 0}, 18, {d, 0}, 18, maxBridgeGap, neckTension};
}

std::vector<Point> all(const MetaballBridgePoints& p) {
    return {p.p1Top, p.p2Top, p.p2Bottom, p.p1Bottom, p.topControl, p.bottomControl};
}

void expectNear(Point actual, Point expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
}

// Width of the neck halfway along: the distance between the midpoints of its two curved edges.
double waist(const MetaballBridgePoints& p) {
    const auto middle = [](Point a, Point control, Point b) {
        return Point{0.25 * a.x + 0.5 * control.x + 0.25 * b.x, 0.25 * a.y + 0.5 * control.y + 0.25 * b.y};
    };
    const Point top = middle(p.p1Top, p.topControl, p.p2Top);
    const Point bottom = middle(p.p2Bottom, p.bottomControl, p.p1Bottom);
    return std::hypot(bottom.x - top.x, bottom.y - top.y);
}

} // namespace

TEST(MetaballSolver, GivesNothingWhenNoNeckShouldBeDrawn) {
    const struct {
        const char* name;
        Circles circles;
    } cases[] = {
        {"first radius 1", {{0, 0}, 1, {5, 0}, 18, 24, 1}},
        {"second radius 1", {{0, 0}, 18, {20, 0}, 1, 24, 1}},
        {"no gap allowed", {{0, 0}, 18, {40, 0}, 18, 0, 1}},
        {"negative gap allowed", {{0, 0}, 18, {40, 0}, 18, -5, 1}},
        {"exactly the largest gap apart", twins(36 + 20, 20)},
        {"farther than the largest gap", twins(200, 20)},
        {"concentric", {{7, 7}, 30, {7, 7}, 12, 24, 1}},
        {"inside by the margin", {{0, 0}, 30, {0, 18.5}, 12, 24, 1}},
        {"overlapping by more than the smaller radius", {{0, 0}, 30, {25, 0}, 10, 24, 1}},
        {"NaN radius", {{0, 0}, kNaN, {40, 0}, 18, 24, 1}},
        {"NaN centre", {{0, 0}, 18, {kNaN, 0}, 18, 24, 1}},
        {"infinite centre", {{-kInf, 0}, 18, {40, 0}, 18, 24, 1}},
        {"both centres infinite", {{kInf, kInf}, 18, {kInf, kInf}, 18, 24, 1}},
        {"infinite radius", {{0, 0}, 18, {40, 0}, kInf, 24, 1}},
        {"NaN largest gap", {{0, 0}, 18, {40, 0}, 18, kNaN, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(solve(c.circles), std::nullopt) << c.name;
    }
}

TEST(MetaballSolver, GivesANeckJustInsideEachLimit) {
    const struct {
        const char* name;
        Circles circles;
    } cases[] = {
        {"just under the largest gap apart", twins(36 + 19.9, 20)},
        {"overlapping by just under the smaller radius", {{0, 0}, 30, {30.01, 0}, 10, 24, 1}},
        {"radii just over 1", {{0, 0}, 1.01, {3, 0}, 1.01, 2, 1}},
        {"tension not a number", twins(40, 24, kNaN)},
    };
    for (const auto& c : cases) {
        const auto points = solve(c.circles);
        ASSERT_TRUE(points.has_value()) << c.name;
        EXPECT_TRUE(points->isFinite()) << c.name;
    }
}

// Reference values worked out independently of this code, one symmetric and one general case.
TEST(MetaballSolver, MatchesWorkedExamples) {
    const struct {
        Circles circles;
        MetaballBridgePoints expected;
    } cases[] = {
        {twins(40, 24, 1),
         {{12.177006100230, -13.255961769520},
          {27.822993899770, -13.255961769520},
          {27.822993899770, 13.255961769520},
          {12.177006100230, 13.255961769520},
          {20.0, -6.591231683815},
          {20.0, 6.591231683815}}},
        {{{10, 20}, 30, {40, 60}, 12, 16, 0.5},
         {{39.587269221535, 24.959183401771},
          {41.409447726532, 48.083060077932},
          {28.165092311386, 58.016326639292},
          {6.476380683670, 49.792349805170},
          {34.631264744649, 40.921442036890},
          {23.187830226912, 49.504017925192}}},
    };
    for (const auto& c : cases) {
        const auto points = solve(c.circles);
        ASSERT_TRUE(points.has_value());
        const auto actual = all(*points);
        const auto expected = all(c.expected);
        const char* names[] = {"p1Top", "p2Top", "p2Bottom", "p1Bottom", "topControl", "bottomControl"};
        for (std::size_t i = 0; i < actual.size(); ++i) {
            expectNear(actual[i], expected[i], 1e-9, names[i]);
        }
    }
}

TEST(MetaballSolver, EqualCirclesGiveANeckSymmetricAboutBothAxes) {
    const double distances[] = {24, 30, 36, 40, 50, 55.9};
    const double tensions[] = {0, 0.4, 1, 1.5};
    for (const double d : distances) {
        for (const double tension : tensions) {
            SCOPED_TRACE(testing::Message() << "d = " << d << ", tension = " << tension);
            const auto p = solve(twins(d, 20, tension));
            ASSERT_TRUE(p.has_value());
            // Top above the centre line (Y down), bottom its mirror image.
            EXPECT_LT(p->p1Top.y, 0);
            EXPECT_LT(p->p2Top.y, 0);
            EXPECT_LT(p->topControl.y, 0);
            expectNear(p->p1Bottom, {p->p1Top.x, -p->p1Top.y}, 1e-9, "p1Bottom mirrors p1Top");
            expectNear(p->p2Bottom, {p->p2Top.x, -p->p2Top.y}, 1e-9, "p2Bottom mirrors p2Top");
            expectNear(p->bottomControl, {p->topControl.x, -p->topControl.y}, 1e-9, "controls mirror");
            // And left-right about the perpendicular bisector of the centres.
            expectNear(p->p2Top, {d - p->p1Top.x, p->p1Top.y}, 1e-9, "p2Top mirrors p1Top");
            EXPECT_NEAR(p->topControl.x, d / 2, 1e-9);
        }
    }
}

// The neck is found in the circles' own frame: turning the pair turns the neck with it. The half
// turn is the droplet on the left, where the "top" edge ends up below the centre line.
TEST(MetaballSolver, TurnsWithTheCircles) {
    const Circles base{{10, 20}, 30, {60, 20}, 12, 16, 0.5};
    const auto reference = solve(base);
    ASSERT_TRUE(reference.has_value());
    for (const double angle : {pi / 2, pi, -pi / 3, 2.5}) {
        SCOPED_TRACE(angle);
        const auto turn = [&](Point p) {
            const double x = p.x - base.c1.x;
            const double y = p.y - base.c1.y;
            return Point{base.c1.x + x * std::cos(angle) - y * std::sin(angle),
                         base.c1.y + x * std::sin(angle) + y * std::cos(angle)};
        };
        Circles turned = base;
        turned.c2 = turn(base.c2);
        const auto points = solve(turned);
        ASSERT_TRUE(points.has_value());
        const auto actual = all(*points);
        const auto expected = all(*reference);
        for (std::size_t i = 0; i < actual.size(); ++i) {
            expectNear(actual[i], turn(expected[i]), 1e-9, "turned point");
        }
        if (angle == pi) {
            EXPECT_GT(points->p1Top.y, base.c1.y);
            EXPECT_LT(points->p1Bottom.y, base.c1.y);
        }
    }
}

TEST(MetaballSolver, TensionOutsideItsRangeActsAsTheNearestLimit) {
    EXPECT_EQ(solve(twins(40, 24, 3)), solve(twins(40, 24, 1.5)));
    EXPECT_EQ(solve(twins(40, 24, kInf)), solve(twins(40, 24, 1.5)));
    EXPECT_EQ(solve(twins(40, 24, -2)), solve(twins(40, 24, 0)));
    EXPECT_EQ(solve(twins(40, 24, kNaN)), solve(twins(40, 24, 0)));
    EXPECT_NE(solve(twins(40, 24, 1)), solve(twins(40, 24, 0)));
}

// Parting circles stretch the neck thinner until it snaps; more tension pinches it further.
TEST(MetaballSolver, NeckThinsAsTheCirclesPartAndAsTensionRises) {
    double previous = kInf;
    // From an overlap of 0.35 r (where thinning starts) to just before the largest gap.
    for (double d = 36 - 0.35 * 18 + 0.5; d < 36 + 20; d += 0.5) {
        const auto points = solve(twins(d, 20, 1));
        ASSERT_TRUE(points.has_value()) << d;
        EXPECT_LT(waist(*points), previous) << d;
        previous = waist(*points);
    }
    const double thinnest = waist(*solve(twins(36 + 19.9, 20, 1)));
    EXPECT_LT(thinnest, previous);
    EXPECT_GT(thinnest, 0);

    previous = kInf;
    for (const double tension : {0.0, 0.3, 0.6, 0.9, 1.2, 1.5}) {
        const double current = waist(*solve(twins(40, 24, tension)));
        EXPECT_LT(current, previous) << tension;
        previous = current;
    }
}

TEST(MetaballSolver, EveryNeckIsFiniteAndMeetsBothCircles) {
    int necks = 0;
    for (const double r1 : {1.01, 2.0, 18.0, 300.0}) {
        for (const double r2 : {1.01, 5.0, 18.0, 140.0}) {
            for (const double maxGap : {1e-6, 0.5, 24.0, 1e6}) {
                for (const double tension : {-1.0, 0.0, 0.7, 1.5, 9.0}) {
                    const double reach = r1 + r2 + std::min(maxGap, 1e3);
                    for (double d = 0; d <= reach + 1; d += reach / 37) {
                        const double angle = d * 0.37;
                        const Point c1{-3, 4};
                        const Point c2{c1.x + d * std::cos(angle), c1.y + d * std::sin(angle)};
                        const auto p = MetaballSolver::solveBridge(c1, r1, c2, r2, maxGap, tension);
                        if (!p) {
                            continue;
                        }
                        ++necks;
                        ASSERT_TRUE(p->isFinite());
                        for (const Point q : {p->p1Top, p->p1Bottom}) {
                            EXPECT_NEAR(std::hypot(q.x - c1.x, q.y - c1.y), r1, 1e-9 * (reach + 10));
                        }
                        for (const Point q : {p->p2Top, p->p2Bottom}) {
                            EXPECT_NEAR(std::hypot(q.x - c2.x, q.y - c2.y), r2, 1e-9 * (reach + 10));
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(necks, 1000);
}

TEST(MetaballBridgePoints, IsFiniteOnlyWhenEveryCoordinateIs) {
    const MetaballBridgePoints finite{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}};
    EXPECT_TRUE(finite.isFinite());
    for (int coordinate = 0; coordinate < 12; ++coordinate) {
        for (const double bad : {kNaN, kInf, -kInf}) {
            MetaballBridgePoints points = finite;
            Point* fields[] = {&points.p1Top,    &points.p2Top,      &points.p2Bottom,
                               &points.p1Bottom, &points.topControl, &points.bottomControl};
            Point& field = *fields[coordinate / 2];
            (coordinate % 2 == 0 ? field.x : field.y) = bad;
            EXPECT_FALSE(points.isFinite()) << coordinate;
            EXPECT_NE(points, finite);
        }
    }
}
