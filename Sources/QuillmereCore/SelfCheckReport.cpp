#include "QuillmereCore/SelfCheckReport.hpp"

#include <cmath>

namespace quillmere {

json::Value SelfCheckReport::toJSON() const {
    json::Value object = json::Value::object();
    object["screenWidth"] = screenWidth;
    object["screenHeight"] = screenHeight;
    object["menuBarHeight"] = menuBarHeight;
    object["defaultAudioDevice"] = defaultAudioDevice;
    object["currentVolume"] = json::float32(currentVolume);
    object["isMuted"] = isMuted;
    object["telemetry"] = telemetry.toJSON(json::DateEncoding::iso8601);
    object["timestamp"] = json::date(timestamp, json::DateEncoding::iso8601);
    return object;
}

std::optional<SelfCheckReport> SelfCheckReport::fromJSON(const json::Value& object) {
    SelfCheckReport r;
    const bool ok = json::read(object, "screenWidth", r.screenWidth) &&
                    json::read(object, "screenHeight", r.screenHeight) &&
                    json::read(object, "menuBarHeight", r.menuBarHeight) &&
                    json::read(object, "defaultAudioDevice", r.defaultAudioDevice) &&
                    json::read(object, "currentVolume", r.currentVolume) &&
                    json::read(object, "isMuted", r.isMuted) &&
                    json::read(object, "timestamp", r.timestamp, json::DateEncoding::iso8601) &&
                    object.contains("telemetry");
    if (!ok) {
        return std::nullopt;
    }
    const auto telemetry =
        SystemTelemetrySnapshot::fromJSON(object["telemetry"], json::DateEncoding::iso8601);
    if (!telemetry) {
        return std::nullopt;
    }
    r.telemetry = *telemetry;
    return r;
}

std::optional<std::string> SelfCheckReport::encoded() const {
    try {
        return json::writePretty(toJSON()) + "\n";
    } catch (const json::EncodeError&) {
        return std::nullopt;
    }
}

ReportScreenFacts reportScreenFacts(const std::optional<ReportScreen>& mainScreen,
                                    const std::vector<ReportScreen>& screens) {
    std::optional<ReportScreen> chosen = mainScreen;
    if (!chosen && !screens.empty()) {
        chosen = screens.front();
    }
    if (!chosen) {
        return {Rect{0, 0, 1440, 900}, 0};
    }
    const double difference = chosen->frame.maxY() - chosen->visibleFrame.maxY();
    return {chosen->frame, difference > 0 ? difference : 0};
}

} // namespace quillmere
