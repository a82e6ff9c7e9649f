/*
 * Every colour is built through rgb, which passes each fraction through unit (clamped to 0..1,
 * non-finite values read as 0) before QColor::fromRgbF, so no helper can produce an out-of-range
 * component. The named colours are fixed triples with a caller-chosen opacity; withOpacity and mix
 * work on an existing colour's float channels; the three gradient helpers each build a two-stop
 * QLinearGradient across a rect, differing only in the axis they run along.
 */
#include "Quillmere/Views/Kit/Colors.hpp"

#include <algorithm>
#include <cmath>

namespace quillmere::colors {

namespace {

// Examples: unit(1.4) = 1, unit(-0.2) = 0, unit(NaN) = 0, so an invalid opacity yields a fully
// transparent colour rather than an opaque one.
double unit(double value) {
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

} // namespace

QColor rgb(double red, double green, double blue, double opacity) {
    return QColor::fromRgbF(static_cast<float>(unit(red)), static_cast<float>(unit(green)),
                            static_cast<float>(unit(blue)), static_cast<float>(unit(opacity)));
}

QColor white(double opacity) {
    return rgb(1, 1, 1, opacity);
}
QColor black(double opacity) {
    return rgb(0, 0, 0, opacity);
}
QColor clear() {
    return rgb(0, 0, 0, 0);
}
QColor fromIsland(const IslandRGBColor& color, double opacity) {
    return rgb(color.red, color.green, color.blue, opacity);
}

// The existing alpha is scaled, not replaced: alpha 0.5 with opacity 0.38 gives 0.19, and opacity
// above 1 clamps to 1, so the result is never more opaque than the input.
QColor withOpacity(const QColor& color, double opacity) {
    QColor result = color;
    result.setAlphaF(static_cast<float>(unit(color.alphaF() * unit(opacity))));
    return result;
}

// Each channel, alpha included, is interpolated separately without premultiplying; t is clamped,
// so t = 1.5 returns b. Transparent black mixed with opaque white at t = 0.5 gives (0.5, 0.5, 0.5,
// 0.5).
QColor mix(const QColor& a, const QColor& b, double t) {
    const double u = unit(t);
    const auto lerp = [u](float x, float y) { return static_cast<float>(x + (y - x) * u); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()),
                            lerp(a.blueF(), b.blueF()), lerp(a.alphaF(), b.alphaF()));
}

QColor appleGreen(double opacity) {
    return rgb(0.19, 0.82, 0.35, opacity);
}
QColor coralRed(double opacity) {
    return rgb(1.0, 0.23, 0.19, opacity);
}

QColor red(double opacity) {
    return rgb(1.0, 0.271, 0.227, opacity);
}
QColor orange(double opacity) {
    return rgb(1.0, 0.624, 0.039, opacity);
}
QColor yellow(double opacity) {
    return rgb(1.0, 0.839, 0.039, opacity);
}
QColor green(double opacity) {
    return rgb(0.188, 0.820, 0.345, opacity);
}
QColor mint(double opacity) {
    return rgb(0.388, 0.902, 0.886, opacity);
}
QColor teal(double opacity) {
    return rgb(0.251, 0.784, 0.878, opacity);
}
QColor cyan(double opacity) {
    return rgb(0.392, 0.824, 1.0, opacity);
}
QColor blue(double opacity) {
    return rgb(0.039, 0.518, 1.0, opacity);
}
QColor indigo(double opacity) {
    return rgb(0.369, 0.361, 0.902, opacity);
}
QColor purple(double opacity) {
    return rgb(0.749, 0.353, 0.949, opacity);
}
QColor pink(double opacity) {
    return rgb(1.0, 0.216, 0.373, opacity);
}
QColor gray(double opacity) {
    return rgb(0.557, 0.557, 0.576, opacity);
}
// Opacity scales a fixed base alpha of 0.6, so secondaryLabel(0.5) has alpha 0.3.
QColor secondaryLabel(double opacity) {
    return rgb(0.922, 0.922, 0.961, 0.6 * unit(opacity));
}

// Only two stops, at 0 and 1; the axis runs corner to corner, so the bands lie perpendicular to
// the rect's diagonal.
QLinearGradient diagonal(const QRectF& rect, const QColor& a, const QColor& b) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, a);
    gradient.setColorAt(1, b);
    return gradient;
}

// The axis passes through the rect's vertical centre; for a horizontal gradient that Y has no
// effect on the colours.
QLinearGradient horizontal(const QRectF& rect, const QColor& leading, const QColor& trailing) {
    QLinearGradient gradient(QPointF(rect.left(), rect.center().y()),
                             QPointF(rect.right(), rect.center().y()));
    gradient.setColorAt(0, leading);
    gradient.setColorAt(1, trailing);
    return gradient;
}

QLinearGradient vertical(const QRectF& rect, const QColor& top, const QColor& bottom) {
    QLinearGradient gradient(QPointF(rect.center().x(), rect.top()),
                             QPointF(rect.center().x(), rect.bottom()));
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return gradient;
}

} // namespace quillmere::colors
