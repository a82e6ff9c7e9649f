#pragma once

#include "Quillmere/Views/AnimatablePair.hpp"

#include <QPainterPath>
#include <QRectF>

namespace quillmere {

// The island's black body, in the view's local space (origin top-left, Y down). Every path uses
// the non-zero winding rule, so it can be filled, stroked or used as a clip as it is.
//
// Each shape names the fields a view interpolates between two layouts (animatableData() and
// withAnimatableData()); interpolated(from, to, t) from AnimatablePair.hpp gives the frame at t.

// The pill. Without ears it is a rounded rectangle with continuous corners. With ears its top
// edge runs across the whole rect and flows into the body through two concave quarter circles, so
// an island hanging from a notch melts into the screen's edge; the body is inset by the ear.
//
// The continuous corner: the edge starts bending 1.528 r before the vertex with zero curvature,
// one cubic Bézier brings the curvature up to 1/r where it joins a circular arc of radius r, and
// a mirrored Bézier leads into the next edge. With the full lead-in on both edges the arc shrinks
// to the single point where a circular corner of radius r meets the diagonal, so the corner looks
// as large as the circular one but has no curvature jump. When an edge is too short for the
// lead-in (a capsule's ends), that side of the corner blends towards the plain circular arc.
struct IslandMorphShape {
    double topEarRadius = 0;
    double bottomCornerRadius = 0;

    using AnimatableData = AnimatablePair<double, double>; // (topEarRadius, bottomCornerRadius)
    AnimatableData animatableData() const { return {topEarRadius, bottomCornerRadius}; }
    IslandMorphShape withAnimatableData(const AnimatableData& data) const;

    QPainterPath path(const QRectF& rect) const;

    friend bool operator==(const IslandMorphShape&, const IslandMorphShape&) = default;
};

// The liquid neck alone, between the right cap of a pill that starts at X = 0 and a droplet
// currentGap to its right, both centred on rect's mid-Y. Empty when they are too far apart.
struct MetaballBridgeShape {
    double pillWidth = 0;
    double pillHeight = 0;
    double dropletDiameter = 0;
    double currentGap = 0;
    double maxBridgeGap = 0;
    double neckTension = 0;

    using AnimatableData = AnimatablePair<double, double>; // (currentGap, maxBridgeGap)
    AnimatableData animatableData() const { return {currentGap, maxBridgeGap}; }
    MetaballBridgeShape withAnimatableData(const AnimatableData& data) const;

    QPainterPath path(const QRectF& rect) const;

    friend bool operator==(const MetaballBridgeShape&, const MetaballBridgeShape&) = default;
};

// Pill (with its ears), neck and droplet as one outline starting at the origin; rect is ignored.
// The droplet sits currentGap to the right of the pill body; a negative gap lets it emerge from
// inside the pill.
struct UnifiedIslandClusterShape {
    double pillWidth = 0;
    double pillHeight = 0;
    double topEarRadius = 0;
    double bottomCornerRadius = 0;
    double dropletDiameter = 0;
    double currentGap = 0;
    double maxBridgeGap = 0;
    double neckTension = 0;

    // (currentGap, (pillWidth, bottomCornerRadius))
    using AnimatableData = AnimatablePair<double, AnimatablePair<double, double>>;
    AnimatableData animatableData() const { return {currentGap, {pillWidth, bottomCornerRadius}}; }
    UnifiedIslandClusterShape withAnimatableData(const AnimatableData& data) const;

    QPainterPath path(const QRectF& rect) const;

    friend bool operator==(const UnifiedIslandClusterShape&, const UnifiedIslandClusterShape&) = default;
};

} // namespace quillmere
