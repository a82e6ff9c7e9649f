#pragma once

#include "Quillmere/Views/Kit/HitRegions.hpp"

class QPainter;

namespace quillmere {

// What a view paints with: the painter (its transform maps the view's points to the device),
// the frame's hit regions (null for a still picture that takes no input) and the display's
// scale factor, 1 on a standard display and 2 on a high-density one.
struct PaintContext {
    QPainter& painter;
    HitRegions* hits = nullptr;
    double displayScale = 1;
};

} // namespace quillmere
