#pragma once

#include "Quillmere/Views/Kit/PaintContext.hpp"

#include <QRectF>

namespace quillmere {

// The decorative front-camera ornament on the idle pill: a sensor slot beside a lens whose
// glint brightens while the pointer is over the island.
class TrueDepthLensView {
public:
    static constexpr double spacing = 6;
    static constexpr QSizeF sensorSize{14, 9};
    static constexpr double lensDiameter = 12;

    bool isHovered = false;

    static QSizeF idealSize() { return {sensorSize.width() + spacing + lensDiameter, lensDiameter}; }
    // Sensor and lens as a vertically centred row, centred in frame.
    void paint(PaintContext& context, const QRectF& frame) const;
};

} // namespace quillmere
