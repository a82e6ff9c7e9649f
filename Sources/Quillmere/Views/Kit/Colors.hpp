#pragma once

#include "QuillmereCore/IslandModels.hpp"

#include <QColor>
#include <QLinearGradient>
#include <QRectF>

namespace quillmere::colors {

// An sRGB colour from fractions; "white 0.26" in the views is white(0.26).
QColor rgb(double red, double green, double blue, double opacity = 1);
QColor white(double opacity = 1);
QColor black(double opacity = 1);
QColor clear();
QColor fromIsland(const IslandRGBColor& color, double opacity = 1);

// The colour at `opacity` times its own alpha, as "tint 0.38" reads.
QColor withOpacity(const QColor& color, double opacity);
// Straight-alpha blend from a (t = 0) to b (t = 1), for states that fade into each other.
QColor mix(const QColor& a, const QColor& b, double t);

// The two fixed accents of the island.
QColor appleGreen(double opacity = 1); // (0.19, 0.82, 0.35)
QColor coralRed(double opacity = 1);   // (1.0, 0.23, 0.19)

// The desktop's named colours as they look in the dark appearance, which the island always uses.
QColor red(double opacity = 1);
QColor orange(double opacity = 1);
QColor yellow(double opacity = 1);
QColor green(double opacity = 1);
QColor mint(double opacity = 1);
QColor teal(double opacity = 1);
QColor cyan(double opacity = 1);
QColor blue(double opacity = 1);
QColor indigo(double opacity = 1);
QColor purple(double opacity = 1);
QColor pink(double opacity = 1);
QColor gray(double opacity = 1);
QColor secondaryLabel(double opacity = 1);

// Gradients over a rectangle. "a → b" runs from the top-leading to the bottom-trailing corner.
QLinearGradient diagonal(const QRectF& rect, const QColor& a, const QColor& b);
QLinearGradient horizontal(const QRectF& rect, const QColor& leading, const QColor& trailing);
QLinearGradient vertical(const QRectF& rect, const QColor& top, const QColor& bottom);

} // namespace quillmere::colors
