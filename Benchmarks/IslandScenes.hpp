#pragma once

#include "Quillmere/Platform/Simulated/ManualScheduler.hpp"
#include "Quillmere/Views/Kit/FrameDriver.hpp"
#include "QuillmereCore/IslandModels.hpp"

#include <optional>

namespace quillmere::benchmarks {

// A track as a desktop player reports one: album, quality badge and both colours, so every part
// of the media views has something to draw.
inline MediaPlaybackSnapshot playingTrack() {
    return MediaPlaybackSnapshot::make({.isActive = true,
                                        .isPlaying = true,
                                        .title = "晴天 · Sunny Day",
                                        .artist = "周杰伦",
                                        .album = "叶惠美",
                                        .progress = 0.42,
                                        .durationSeconds = 269,
                                        .audioQualityBadge = "LOSSLESS",
                                        .accentColor = IslandRGBColor::make(0.98, 0.42, 0.3),
                                        .secondaryColor = IslandRGBColor::make(0.62, 0.24, 0.86),
                                        .sourceAppName = "",
                                        .sourceBundleID = std::nullopt,
                                        .isDemoMode = false,
                                        .demoTrackIndex = 0});
}

// Runs the frame clock until the views' animations have come to rest (ten seconds of frames is
// far more than any spring needs), so that a benchmark times the settled picture.
inline void settleFrames(ManualScheduler& scheduler, FrameDriver& frames) {
    for (int i = 0; i < 600 && frames.isTicking(); ++i) {
        scheduler.advance(FrameDriver::frameInterval);
    }
}

} // namespace quillmere::benchmarks
