#pragma once

#include "QuillmereCore/Geometry.hpp"

#include <optional>

namespace quillmere {

// The liquid neck between two circles: where its two edges meet each circle, and the control
// point of each edge's quadratic curve. "Top" and "bottom" hold for a Y-down space with the
// second circle to the right of the first.
struct MetaballBridgePoints {
    Point p1Top;
    Point p2Top;
    Point p2Bottom;
    Point p1Bottom;
    Point topControl;
    Point bottomControl;

    bool isFinite() const;

    friend bool operator==(const MetaballBridgePoints&, const MetaballBridgePoints&) = default;
};

class MetaballSolver {
public:
    // The neck between the circle (c1, r1), the pill's cap, and the circle (c2, r2), the droplet.
    // Gives nothing when no neck should be drawn: a circle too small, the circles more than
    // maxBridgeGap apart, one (nearly) inside the other, or any input that is not a number.
    // neckTension runs from 0 to 1.5; more pinches the neck thinner.
    static std::optional<MetaballBridgePoints> solveBridge(Point c1, double r1, Point c2, double r2,
                                                           double maxBridgeGap, double neckTension);
};

} // namespace quillmere
