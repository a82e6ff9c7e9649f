// The JSON form of the records of IslandModels.hpp.

#include "QuillmereCore/IslandModels.hpp"
#include "QuillmereCore/JSONRecord.hpp"

namespace quillmere {

namespace json::record {

// ---- the schemas -------------------------------------------------------------------------------

template <> struct Schema<IslandRGBColor> {
    using R = IslandRGBColor;
    // Each field call pairs a JSON key with a pointer to the member it maps to. The generic
    // encodeRecord and decodeRecord used below are instantiated with the record type, and these
    // Schema specializations are what they are given for each type. Every key in this file is
    // spelled exactly like its member.
    static constexpr auto fields =
        std::tuple{field("red", &R::red), field("green", &R::green), field("blue", &R::blue)};
};

template <> struct Schema<PrivacyIndicatorState> {
    using R = PrivacyIndicatorState;
    // The tuple is a constexpr static, so the key and member pairs are fixed at compile time and
    // carry no per-call state.
    static constexpr auto fields = std::tuple{field("isMicrophoneActive", &R::isMicrophoneActive),
                                              field("isCameraActive", &R::isCameraActive)};
};

template <> struct Schema<LyricLine> {
    using R = LyricLine;
    static constexpr auto fields =
        std::tuple{field("id", &R::id), field("timeSeconds", &R::timeSeconds), field("text", &R::text)};
};

template <> struct Schema<CalendarEventItem> {
    using R = CalendarEventItem;
    // The five keys follow the struct's member names one for one. Renaming a key string changes
    // the JSON name without touching the C++ member.
    static constexpr auto fields =
        std::tuple{field("id", &R::id), field("title", &R::title), field("timeRange", &R::timeRange),
                   field("countdownText", &R::countdownText), field("tint", &R::tint)};
};

template <> struct Schema<ScheduleReminderItem> {
    using R = ScheduleReminderItem;
    static constexpr auto fields =
        std::tuple{field("id", &R::id), field("title", &R::title), field("timeLabel", &R::timeLabel),
                   field("isCompleted", &R::isCompleted)};
};

template <> struct Schema<ActiveCallSnapshot> {
    using R = ActiveCallSnapshot;
    // elapsedSeconds appears under the same key here and in RecordingSnapshot, StopwatchSnapshot
    // and MediaPlaybackSnapshot, because each schema is separate and keys only need to be unique
    // within one record.
    static constexpr auto fields = std::tuple{
        field("isActive", &R::isActive), field("callerName", &R::callerName), field("subtitle", &R::subtitle),
        field("elapsedSeconds", &R::elapsedSeconds), field("isMuted", &R::isMuted)};
};

template <> struct Schema<RecordingSnapshot> {
    using R = RecordingSnapshot;
    static constexpr auto fields = std::tuple{field("isActive", &R::isActive), field("title", &R::title),
                                              field("elapsedSeconds", &R::elapsedSeconds)};
};

template <> struct Schema<StopwatchSnapshot> {
    using R = StopwatchSnapshot;
    static constexpr auto fields =
        std::tuple{field("isActive", &R::isActive), field("isRunning", &R::isRunning),
                   field("elapsedSeconds", &R::elapsedSeconds), field("laps", &R::laps)};
};

template <> struct Schema<MediaPlaybackSnapshot> {
    using R = MediaPlaybackSnapshot;
    // This is the largest schema, with fifteen pairs. A new member of MediaPlaybackSnapshot gets a
    // JSON key only by being added to this tuple as well.
    static constexpr auto fields = std::tuple{
        field("isActive", &R::isActive),
        field("isPlaying", &R::isPlaying),
        field("title", &R::title),
        field("artist", &R::artist),
        field("album", &R::album),
        field("progress", &R::progress),
        field("elapsedSeconds", &R::elapsedSeconds),
        field("durationSeconds", &R::durationSeconds),
        field("audioQualityBadge", &R::audioQualityBadge),
        field("accentColor", &R::accentColor),
        field("secondaryColor", &R::secondaryColor),
        field("sourceAppName", &R::sourceAppName),
        field("sourceBundleID", &R::sourceBundleID),
        field("isDemoMode", &R::isDemoMode),
        field("demoTrackIndex", &R::demoTrackIndex),
    };
};

template <> struct Schema<TimerSnapshot> {
    using R = TimerSnapshot;
    static constexpr auto fields =
        std::tuple{field("isActive", &R::isActive), field("isRunning", &R::isRunning),
                   field("totalSeconds", &R::totalSeconds), field("remainingSeconds", &R::remainingSeconds),
                   field("title", &R::title)};
};

template <> struct Schema<ShelfItem> {
    using R = ShelfItem;
    // addedAt is one of the values whose JSON form can depend on the json::DateEncoding that
    // toJSON and fromJSON pass through.
    static constexpr auto fields = std::tuple{field("id", &R::id),
                                              field("title", &R::title),
                                              field("kindDescription", &R::kindDescription),
                                              field("fileURLString", &R::fileURLString),
                                              field("textContent", &R::textContent),
                                              field("addedAt", &R::addedAt)};
};

template <> struct Schema<BluetoothDeviceSnapshot> {
    using R = BluetoothDeviceSnapshot;
    // This is the last specialization; all of them must come before the macro expansions below.
    static constexpr auto fields =
        std::tuple{field("id", &R::id), field("name", &R::name), field("isConnected", &R::isConnected),
                   field("batteryPercent", &R::batteryPercent), field("symbolName", &R::symbolName)};
};

} // namespace json::record

// Defines Record::toJSON and Record::fromJSON, which the header has to declare with exactly these
// signatures. Both hand the record and the caller's date encoding to the generic encoder or
// decoder. fromJSON passes decodeRecord's optional on unchanged.
#define QUILLMERE_RECORD_JSON(Record)                                                                        \
    json::Value Record::toJSON(json::DateEncoding dates) const {                                             \
        return json::record::encodeRecord(*this, dates);                                                     \
    }                                                                                                        \
    std::optional<Record> Record::fromJSON(const json::Value& object, json::DateEncoding dates) {            \
        return json::record::decodeRecord<Record>(object, dates);                                            \
    }

// Each expansion needs a Schema specialization above it, because a specialization must be declared
// before the first use that would instantiate Schema<Record>.
QUILLMERE_RECORD_JSON(IslandRGBColor)
QUILLMERE_RECORD_JSON(PrivacyIndicatorState)
QUILLMERE_RECORD_JSON(LyricLine)
QUILLMERE_RECORD_JSON(CalendarEventItem)
QUILLMERE_RECORD_JSON(ScheduleReminderItem)
QUILLMERE_RECORD_JSON(ActiveCallSnapshot)
QUILLMERE_RECORD_JSON(RecordingSnapshot)
QUILLMERE_RECORD_JSON(StopwatchSnapshot)
QUILLMERE_RECORD_JSON(MediaPlaybackSnapshot)
QUILLMERE_RECORD_JSON(TimerSnapshot)
QUILLMERE_RECORD_JSON(ShelfItem)
QUILLMERE_RECORD_JSON(BluetoothDeviceSnapshot)

#undef QUILLMERE_RECORD_JSON

} // namespace quillmere
