#include "Quillmere/Views/IslandShapes.hpp"

#include "QuillmereCore/MetaballMath.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace quillmere {

namespace {

constexpr double pi = std::numbers::pi;

// Ears this small would be invisible, and the plain rounded body is cheaper and crisper.
constexpr double kSmallestEar = 0.25;
// Corners this small render as square ones, so they are drawn square.
constexpr double kSmallestCorner = 0.2;
// Handle length of a cubic Bézier that follows a quarter circle of radius 1.
constexpr double kQuarterCircleHandle = 0.55228475;
// How far beyond r the continuous corner starts to bend, in units of r.
constexpr double kLeadInBeyondRadius = 0.528;

double nonNegative(double value) {
    return value > 0 ? value : 0.0;
} // NaN reads as 0

bool isFinite(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

QPainterPath emptyPath() {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    return path;
}

// The sizes the morph shape actually draws with once its radii are fitted into the rect.
struct MorphMetrics {
    double width = 0;
    double height = 0;
    double ear = 0;
    double bottomRadius = 0;

    bool hasEars() const { return ear > kSmallestEar; }
    // The body's right side: the ears inset it, the plain rounded rectangle fills the rect.
    double bodyRight() const { return hasEars() ? width - ear : width; }
};

MorphMetrics resolveMorph(const IslandMorphShape& shape, double rectWidth, double rectHeight) {
    MorphMetrics metrics;
    metrics.width = std::max(rectWidth, 2.0);
    metrics.height = std::max(rectHeight, 2.0);
    metrics.ear = nonNegative(std::min(shape.topEarRadius, metrics.width * 0.22));
    metrics.bottomRadius = nonNegative(std::min(
        std::min(shape.bottomCornerRadius, (metrics.width - 2 * metrics.ear) * 0.5), metrics.height * 0.5));
    return metrics;
}

// ---- continuous corners ----------------------------------------------------------------------

// One side of a continuous corner: where it leaves its edge (the lead-in, measured from the
// vertex), the two edge-bound controls of the Bézier, and the angle of the circle at which that
// Bézier joins the arc (0 = at the edge's tangent point, π/4 = on the diagonal).
struct CornerSide {
    double leadIn = 0;
    double control1 = 0;
    double control2 = 0;
    double arcAngle = 0;
};

// halfEdge is half the edge's length: the two corners on an edge share it. A shorter edge gets a
// proportionally smaller transition so that both corners still fit without overlapping.
CornerSide cornerSide(double radius, double halfEdge) {
    const double smoothing = std::clamp((halfEdge - radius) / (kLeadInBeyondRadius * radius), 0.0, 1.0);
    const double angle = smoothing * pi / 4;
    if (angle <= 0) {
        return {radius, radius, radius, 0};
    }
    // control2 is where the arc's tangent at `angle` crosses the edge, so the join is smooth;
    // control1 is placed so that the Bézier's curvature there is exactly 1/radius. Keeping all
    // three edge-side points on the edge gives zero curvature where the corner leaves it.
    const double tangentLength = radius * std::tan(angle / 2);
    const double control2 = radius - tangentLength;
    const double control1 = control2 + 3 * tangentLength * tangentLength / (2 * radius * std::sin(angle));
    return {radius * (1 + kLeadInBeyondRadius * smoothing), control1, control2, angle};
}

// Appends one corner, arriving along the edge that runs towards `vertex` and leaving along the
// next one. `back` points from the vertex back along the arriving edge, `forward` along the
// leaving edge, both unit vectors.
void addContinuousCorner(QPainterPath& path, QPointF vertex, QPointF back, QPointF forward, double radius,
                         const CornerSide& arriving, const CornerSide& leaving) {
    const auto at = [&](double alongBack, double alongForward) {
        return vertex + back * alongBack + forward * alongForward;
    };
    const auto onCircle = [&](double angle) {
        return at(radius - radius * std::sin(angle), radius - radius * std::cos(angle));
    };
    const auto tangent = [&](double angle) { return back * -std::cos(angle) + forward * std::sin(angle); };

    path.lineTo(at(arriving.leadIn, 0));
    if (arriving.arcAngle > 0) {
        path.cubicTo(at(arriving.control1, 0), at(arriving.control2, 0), onCircle(arriving.arcAngle));
    }
    const double arcStart = arriving.arcAngle;
    const double arcEnd = pi / 2 - leaving.arcAngle;
    if (arcEnd > arcStart) {
        const double handle = 4.0 / 3.0 * std::tan((arcEnd - arcStart) / 4) * radius;
        path.cubicTo(onCircle(arcStart) + tangent(arcStart) * handle,
                     onCircle(arcEnd) - tangent(arcEnd) * handle, onCircle(arcEnd));
    }
    if (leaving.arcAngle > 0) {
        path.cubicTo(at(0, leaving.control2), at(0, leaving.control1), at(0, leaving.leadIn));
    }
}

void addContinuousRoundedRect(QPainterPath& path, double width, double height, double radius) {
    path.moveTo(width / 2, 0);
    if (radius <= kSmallestCorner) {
        path.lineTo(width, 0);
        path.lineTo(width, height);
        path.lineTo(0, height);
        path.lineTo(0, 0);
        path.closeSubpath();
        return;
    }
    const CornerSide horizontal = cornerSide(radius, width / 2);
    const CornerSide vertical = cornerSide(radius, height / 2);
    // Clockwise on screen, starting from the middle of the top edge.
    addContinuousCorner(path, {width, 0}, {-1, 0}, {0, 1}, radius, horizontal, vertical);
    addContinuousCorner(path, {width, height}, {0, -1}, {-1, 0}, radius, vertical, horizontal);
    addContinuousCorner(path, {0, height}, {1, 0}, {0, -1}, radius, horizontal, vertical);
    addContinuousCorner(path, {0, 0}, {0, 1}, {1, 0}, radius, vertical, horizontal);
    path.closeSubpath();
}

// ---- ears ------------------------------------------------------------------------------------

void addEaredOutline(QPainterPath& path, const MorphMetrics& metrics) {
    const double w = metrics.width;
    const double h = metrics.height;
    const double e = metrics.ear;
    const double r = metrics.bottomRadius;
    const double right = w - e;
    // A flat pill cannot hold a full-size ear; the arcs then stop short of the body's sides.
    const double q = std::min(e, h * 0.48);

    path.moveTo(w / 2, 0);
    path.lineTo(w, 0);
    // Qt measures angles counter-clockwise on screen: from the top of the circle centred at
    // (w, q) round to its left end, the concave right ear.
    path.arcTo(QRectF(w - q, 0, 2 * q, 2 * q), 90, 90);
    // The same short ledge on this side as the left ear's, so the outline stays symmetric.
    path.lineTo(right, q);
    path.lineTo(right, h - r);
    if (r > kSmallestCorner) {
        const double k = r * kQuarterCircleHandle;
        path.cubicTo(right, h - r + k, right - r + k, h, right - r, h);
        path.lineTo(e + r, h);
        path.cubicTo(e + r - k, h, e, h - r + k, e, h - r);
    } else {
        path.lineTo(right, h);
        path.lineTo(e, h);
    }
    path.lineTo(e, q);
    path.lineTo(q, q);
    // From the right end of the circle centred at (0, q) up to its top: the left ear.
    path.arcTo(QRectF(-q, 0, 2 * q, 2 * q), 0, 90);
    path.closeSubpath();
}

// ---- neck ------------------------------------------------------------------------------------

QPainterPath neckPath(const MetaballBridgePoints& points) {
    const auto qt = [](Point p) { return QPointF(p.x, p.y); };
    QPainterPath path = emptyPath();
    path.moveTo(qt(points.p1Top));
    path.quadTo(qt(points.topControl), qt(points.p2Top));
    path.lineTo(qt(points.p2Bottom));
    path.quadTo(qt(points.bottomControl), qt(points.p1Bottom));
    path.closeSubpath();
    return path;
}

} // namespace

// ---- IslandMorphShape ------------------------------------------------------------------------

IslandMorphShape IslandMorphShape::withAnimatableData(const AnimatableData& data) const {
    IslandMorphShape shape = *this;
    shape.topEarRadius = data.first;
    shape.bottomCornerRadius = data.second;
    return shape;
}

QPainterPath IslandMorphShape::path(const QRectF& rect) const {
    QPainterPath path = emptyPath();
    if (!isFinite(rect)) {
        return path;
    }
    const MorphMetrics metrics = resolveMorph(*this, rect.width(), rect.height());
    if (metrics.hasEars()) {
        addEaredOutline(path, metrics);
    } else {
        addContinuousRoundedRect(path, metrics.width, metrics.height, metrics.bottomRadius);
    }
    if (!rect.topLeft().isNull()) {
        path.translate(rect.topLeft());
    }
    return path;
}

// ---- MetaballBridgeShape ---------------------------------------------------------------------

MetaballBridgeShape MetaballBridgeShape::withAnimatableData(const AnimatableData& data) const {
    MetaballBridgeShape shape = *this;
    shape.currentGap = data.first;
    shape.maxBridgeGap = data.second;
    return shape;
}

QPainterPath MetaballBridgeShape::path(const QRectF& rect) const {
    const double midY = rect.y() + rect.height() / 2;
    const double capRadius = pillHeight * 0.5;
    const double dropletRadius = dropletDiameter * 0.5;
    const auto points = MetaballSolver::solveBridge({pillWidth - capRadius, midY}, capRadius,
                                                    {pillWidth + currentGap + dropletRadius, midY},
                                                    dropletRadius, maxBridgeGap, neckTension);
    return points ? neckPath(*points) : emptyPath();
}

// ---- UnifiedIslandClusterShape ---------------------------------------------------------------

UnifiedIslandClusterShape UnifiedIslandClusterShape::withAnimatableData(const AnimatableData& data) const {
    UnifiedIslandClusterShape shape = *this;
    shape.currentGap = data.first;
    shape.pillWidth = data.second.first;
    shape.bottomCornerRadius = data.second.second;
    return shape;
}

QPainterPath UnifiedIslandClusterShape::path(const QRectF&) const {
    const double ear = nonNegative(topEarRadius);
    const IslandMorphShape bodyShape{ear, bottomCornerRadius};
    const QRectF bodyRect(0, 0, pillWidth + 2 * ear, pillHeight);
    QPainterPath body = bodyShape.path(bodyRect);

    const double diameter = dropletDiameter;
    const double gap = currentGap;
    // A gap down to 1 - D keeps the droplet visible while it emerges from inside the pill.
    if (body.isEmpty() || !(diameter > 1 && gap > 1 - diameter)) {
        return body;
    }

    // Measure from the body as drawn: the morph shape may have narrowed the ears to fit.
    const MorphMetrics metrics = resolveMorph(bodyShape, bodyRect.width(), bodyRect.height());
    const double capRight = metrics.bodyRight();
    const double capRadius = metrics.height * 0.5;
    const QRectF dropletRect(capRight + gap, capRadius - diameter * 0.5, diameter, diameter);
    if (!isFinite(dropletRect)) {
        return body;
    }
    // Neck and droplet go into the union as one operand: a single pass of the path clipper costs
    // much less than two. Under the winding rule their overlap stays filled only while both run
    // the same way round, so the droplet is drawn clockwise on screen like the neck (a negative
    // sweep in Qt's angles).
    const auto neck = MetaballSolver::solveBridge({capRight - capRadius, capRadius}, capRadius,
                                                  {capRight + gap + diameter * 0.5, capRadius},
                                                  diameter * 0.5, maxBridgeGap, neckTension);
    QPainterPath attached = neck ? neckPath(*neck) : emptyPath();
    attached.moveTo(dropletRect.right(), dropletRect.center().y());
    attached.arcTo(dropletRect, 0, -360);
    attached.closeSubpath();

    QPainterPath merged = body.united(attached);
    merged.setFillRule(Qt::WindingFill);
    return merged;
}

} // namespace quillmere
