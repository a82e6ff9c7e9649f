#pragma once

#include "QuillmereCore/Date.hpp"
#include "QuillmereCore/Geometry.hpp"
#include "QuillmereCore/JSONSupport.hpp"
#include "QuillmereCore/SystemMonitorService.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// The one-shot report of the headless mode: screen, default audio output and one telemetry sample.
struct SelfCheckReport {
    double screenWidth = 0;
    double screenHeight = 0;
    double menuBarHeight = 0;
    std::string defaultAudioDevice;
    float currentVolume = 0;
    bool isMuted = false;
    SystemTelemetrySnapshot telemetry;
    Date timestamp;

    friend bool operator==(const SelfCheckReport&, const SelfCheckReport&) = default;

    // Dates as ISO-8601 text, the volume as the 32-bit float it is.
    json::Value toJSON() const;
    static std::optional<SelfCheckReport> fromJSON(const json::Value& object);

    // The printed form: pretty, sorted keys, followed by one line feed. Nothing when the report
    // has no JSON form (a non-finite number or text that is not UTF-8).
    std::optional<std::string> encoded() const;
};

// One attached screen as the report sees it: frame and visible frame in global coordinates,
// Y growing upwards.
struct ReportScreen {
    Rect frame;
    Rect visibleFrame;
};

struct ReportScreenFacts {
    Rect frame;
    double menuBarHeight = 0;
};

// The main screen if there is one, else the first listed, else a 1440 × 900 screen with no
// menu bar. The menu bar is the gap between the two frames' tops, never negative.
ReportScreenFacts reportScreenFacts(const std::optional<ReportScreen>& mainScreen,
                                    const std::vector<ReportScreen>& screens);

} // namespace quillmere
