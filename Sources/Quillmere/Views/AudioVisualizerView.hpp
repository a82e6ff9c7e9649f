#pragma once

#include "Quillmere/Platform/Scheduler.hpp"
#include "Quillmere/Views/Kit/FrameDriver.hpp"
#include "Quillmere/Views/Kit/PaintContext.hpp"

#include <QColor>
#include <QRectF>
#include <array>

namespace quillmere {

// Level bars that dance while music plays and rest, slightly uneven, while it does not. The
// motion is a pure function of the clock (seconds since 2001-01-01 UTC), redrawn at most 30
// times a second and only while playing.
class AudioVisualizerView {
public:
    struct Fields {
        bool isPlaying = false;
        QColor primaryColor{};   // top of each bar
        QColor secondaryColor{}; // bottom of each bar
        int barCount = 6;
        double maxHeight = 14;
        double barWidth = 2;
    };

    static constexpr std::array<double, 6> phaseOffsets{0, 1.15, 2.35, 0.75, 2.95, 1.75};
    static constexpr std::array<double, 6> speedMultipliers{5.1, 6.9, 4.8, 7.4, 5.7, 6.2};
    static constexpr double redrawInterval = 1.0 / 30;

    AudioVisualizerView(FrameDriver& frames, Fields fields);
    void update(Fields fields);
    const Fields& fields() const { return fields_; }

    QSizeF idealSize(double displayScale) const;
    // The bars, vertically centred in frame and centred across it.
    void paint(PaintContext& context, const QRectF& frame) const;

    bool isTimelineRunning() const { return timeline_.isPending(); }

    // Bars snap to the pixel grid on standard displays: whole widths of at least 2 with gaps of
    // 2. High-density displays keep the width as given with gaps of 1.8.
    struct Grid {
        double barWidth;
        double spacing;
    };
    static Grid snappedGrid(double barWidth, double displayScale);
    static double minimumHeight(double maxHeight);
    // Height of bar i at time t (seconds since the reference date).
    static double barHeight(int i, double t, bool playing, double maxHeight);

private:
    FrameDriver& frames_;
    Fields fields_;
    TaskHandle timeline_;
};

} // namespace quillmere
