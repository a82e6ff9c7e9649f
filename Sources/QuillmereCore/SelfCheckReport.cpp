#include "QuillmereCore/SelfCheckReport.hpp"

#include "QuillmereCore/JSONRecord.hpp"

#include <cmath>

namespace quillmere {

template <> struct json::record::Schema<SelfCheckReport> {
    using R = SelfCheckReport;
    static constexpr auto fields = std::tuple{
        field("screenWidth", &R::screenWidth),     field("screenHeight", &R::screenHeight),
        field("menuBarHeight", &R::menuBarHeight), field("defaultAudioDevice", &R::defaultAudioDevice),
        field("currentVolume", &R::currentVolume), field("isMuted", &R::isMuted),
        field("telemetry", &R::telemetry),         field("timestamp", &R::timestamp)};
};

// The report always writes its dates, the nested sample's too, as ISO-8601 text.
json::Value SelfCheckReport::toJSON() const {
    return json::record::encodeRecord(*this, json::DateEncoding::iso8601);
}

std::optional<SelfCheckReport> SelfCheckReport::fromJSON(const json::Value& object) {
    return json::record::decodeRecord<SelfCheckReport>(object, json::DateEncoding::iso8601);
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
