/*
 * Sizes and paints the level bars, and keeps a repeating redraw task alive only while the fields
 * say playing. update stores the fields and then starts or cancels that task. paint asks
 * snappedGrid for bar widths, centres the idealSize row in the frame, and takes each bar's height
 * from barHeight at the scheduler's current time. The picture therefore depends only on the clock
 * and the fields.
 */
#include "Quillmere/Views/AudioVisualizerView.hpp"

#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/Kit/Shapes.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quillmere {

AudioVisualizerView::AudioVisualizerView(FrameDriver& frames, Fields fields) : frames_(frames) {
    update(std::move(fields));
}

void AudioVisualizerView::update(Fields fields) {
    fields_ = std::move(fields);
    if (!fields_.isPlaying) {
        timeline_.cancel();
    } else if (!timeline_.isPending()) {
        timeline_ = frames_.scheduler().every(redrawInterval, [this] { frames_.requestFrame(); });
    }
}

AudioVisualizerView::Grid AudioVisualizerView::snappedGrid(double barWidth, double displayScale) {
    const double width = std::isfinite(barWidth) ? barWidth : 2;
    // The negated test sends a NaN scale to the standard grid. For example, width 2.4 at scale 1
    // becomes round(2.4) = 2, with a spacing of 2.
    if (!(displayScale > 1.1)) {
        return {std::max(std::round(width), 2.0), 2};
    }
    return {width, 1.8};
}

double AudioVisualizerView::minimumHeight(double maxHeight) {
    // For example, maxHeight 14 gives round(3.36) = 3, so resting bars alternate between 4 and 3
    // points.
    return std::max(std::round(maxHeight * 0.24), 3.0);
}

double AudioVisualizerView::barHeight(int i, double t, bool playing, double maxHeight) {
    const double minimum = minimumHeight(maxHeight);
    if (!playing) {
        return i % 2 == 0 ? minimum + 1 : minimum;
    }
    const std::size_t k = static_cast<std::size_t>(i) % phaseOffsets.size();
    const double p = phaseOffsets[k];
    const double s = speedMultipliers[k];
    // g stays within 0…1, so a playing bar ranges from the minimum height up to maxHeight.
    const double g =
        std::clamp(0.5 + 0.34 * std::sin(p + t * s) + 0.16 * std::cos(t * s * 0.67 - 0.8 * p), 0.0, 1.0);
    return std::round(minimum + (maxHeight - minimum) * g);
}

QSizeF AudioVisualizerView::idealSize(double displayScale) const {
    const Grid grid = snappedGrid(fields_.barWidth, displayScale);
    const int count = std::max(fields_.barCount, 0);
    const double width = count > 0 ? count * grid.barWidth + (count - 1) * grid.spacing : 0;
    return {width, std::max(fields_.maxHeight, 0.0)};
}

void AudioVisualizerView::paint(PaintContext& context, const QRectF& frame) const {
    const Grid grid = snappedGrid(fields_.barWidth, context.displayScale);
    const QSizeF size = idealSize(context.displayScale);
    // If the frame is narrower than the ideal width, left lands before the frame's edge and the
    // row overhangs both sides equally.
    const double left = frame.left() + (frame.width() - size.width()) / 2;
    const double middle = frame.center().y();
    const double t = frames_.scheduler().now().secondsSinceReference;
    for (int i = 0; i < std::max(fields_.barCount, 0); ++i) {
        const double h = barHeight(i, t, fields_.isPlaying, fields_.maxHeight);
        const QRectF bar(left + i * (grid.barWidth + grid.spacing), middle - h / 2, grid.barWidth, h);
        fillPath(context.painter, capsule(bar),
                 colors::vertical(bar, fields_.primaryColor, fields_.secondaryColor));
    }
}

} // namespace quillmere
