#include "QuillmereCore/MetaballMath.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillmere {

namespace {

bool isFinitePoint(Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

Point onCircle(Point centre, double radius, double angle) {
    return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

Point midpoint(Point a, Point b) {
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
}

// The point a fraction of the way from `from` towards `to`.
Point pulled(Point from, Point to, double fraction) {
    return {from.x + (to.x - from.x) * fraction, from.y + (to.y - from.y) * fraction};
}

} // namespace

bool MetaballBridgePoints::isFinite() const {
    return isFinitePoint(p1Top) && isFinitePoint(p2Top) && isFinitePoint(p2Bottom) &&
           isFinitePoint(p1Bottom) && isFinitePoint(topControl) && isFinitePoint(bottomControl);
}

std::optional<MetaballBridgePoints> MetaballSolver::solveBridge(Point c1, double r1, Point c2, double r2,
                                                                double maxBridgeGap, double neckTension) {
    constexpr double pi = std::numbers::pi;

    // Written so that a NaN anywhere fails the test rather than slipping through.
    if (!(r1 > 1 && r2 > 1 && maxBridgeGap > 0)) {
        return std::nullopt;
    }
    const double dx = c2.x - c1.x;
    const double dy = c2.y - c1.y;
    const double d = std::hypot(dx, dy);
    if (d <= std::abs(r1 - r2) + 0.5) {
        return std::nullopt;
    }
    if (d >= r1 + r2 + maxBridgeGap) {
        return std::nullopt;
    }
    const double gap = d - (r1 + r2);
    const double m = std::min(r1, r2);
    if (gap < -m) {
        return std::nullopt;
    }

    // 0 while the circles overlap deeply, 1 when they are about to let go of each other.
    double t = (m * 0.35 + gap) / (maxBridgeGap + m * 0.35);
    t = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);

    const double theta = std::atan2(dy, dx);
    const double phi = std::acos(std::clamp((r1 - r2) / d, -0.95, 0.95));
    const double spread = (1 - 0.38 * t) * 0.48 * 1.382300767579509 + 0.25;
    const double a1 = std::max(std::min(spread, phi * 0.85), 0.18);
    const double a2 = std::max(std::min(spread, (pi - phi) * 0.85), 0.18);

    MetaballBridgePoints points;
    points.p1Top = onCircle(c1, r1, theta - a1);
    points.p1Bottom = onCircle(c1, r1, theta + a1);
    points.p2Top = onCircle(c2, r2, theta + pi + a2);
    points.p2Bottom = onCircle(c2, r2, theta + pi - a2);

    const double tension = neckTension >= 0 ? neckTension : 0.0;
    const double k = tension < 1.5 ? tension * 0.35 + 0.65 : 1.175;
    const double pinch = std::min(k * (t * 0.42 + 0.36), 0.86);

    const Point topMid = midpoint(points.p1Top, points.p2Top);
    const Point bottomMid = midpoint(points.p1Bottom, points.p2Bottom);
    const Point centre = midpoint(topMid, bottomMid);
    points.topControl = pulled(topMid, centre, pinch);
    points.bottomControl = pulled(bottomMid, centre, pinch);

    if (!points.isFinite()) {
        return std::nullopt;
    }
    return points;
}

} // namespace quillmere
