// The JSON form of the records of IslandModels.hpp. Every record lists its fields once, as
// (key, member) pairs in a Schema; one writer and one reader walk that list.

#include "QuillmereCore/IslandModels.hpp"

#include <tuple>

namespace quillmere {

namespace {

using json::DateEncoding;
using json::Value;

template <typename Record, typename T> struct Field {
    const char* key;
    T Record::*member;
};

template <typename Record, typename T> constexpr Field<Record, T> field(const char* key, T Record::*member) {
    return {key, member};
}

template <typename Record> struct Schema; // specialised below with `static constexpr auto fields`

template <typename Record> Value encodeRecord(const Record& record, DateEncoding dates);
template <typename Record> std::optional<Record> decodeRecord(const Value& object, DateEncoding dates);

// ---- one value ---------------------------------------------------------------------------------

Value encode(bool value, DateEncoding) {
    return Value(value);
}
Value encode(std::int64_t value, DateEncoding) {
    return Value(value);
}
Value encode(double value, DateEncoding) {
    return json::number(value);
}
Value encode(const std::string& value, DateEncoding) {
    return Value(value);
}
Value encode(const UUID& value, DateEncoding) {
    return json::uuid(value);
}
Value encode(const Date& value, DateEncoding dates) {
    return json::date(value, dates);
}
Value encode(const IslandRGBColor& value, DateEncoding dates) {
    return encodeRecord(value, dates);
}

Value encode(const std::vector<double>& values, DateEncoding) {
    Value array = Value::array();
    for (const double value : values) {
        array.push_back(json::number(value));
    }
    return array;
}

template <typename T> void put(Value& object, const char* key, const T& value, DateEncoding dates) {
    object[key] = encode(value, dates);
}

// An optional field that holds nothing is left out.
template <typename T>
void put(Value& object, const char* key, const std::optional<T>& value, DateEncoding dates) {
    if (value) {
        object[key] = encode(*value, dates);
    }
}

// The scalar readers of JSONSupport; each fails on a missing or mistyped member.
template <typename T> bool get(const Value& object, const char* key, T& out, DateEncoding) {
    return json::read(object, key, out);
}

bool get(const Value& object, const char* key, Date& out, DateEncoding dates) {
    return json::read(object, key, out, dates);
}

bool get(const Value& object, const char* key, IslandRGBColor& out, DateEncoding dates) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return false;
    }
    auto decoded = decodeRecord<IslandRGBColor>(*it, dates);
    if (!decoded) {
        return false;
    }
    out = *decoded;
    return true;
}

// An optional member may be absent or null (nothing); present with another type fails.
template <typename T>
bool get(const Value& object, const char* key, std::optional<T>& out, DateEncoding dates) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        out.reset();
        return true;
    }
    T value{};
    if (!get(object, key, value, dates)) {
        return false;
    }
    out = std::move(value);
    return true;
}

// ---- whole records -----------------------------------------------------------------------------

template <typename Record> Value encodeRecord(const Record& record, DateEncoding dates) {
    Value object = Value::object();
    std::apply([&](const auto&... fields) { (put(object, fields.key, record.*(fields.member), dates), ...); },
               Schema<Record>::fields);
    return object;
}

template <typename Record> std::optional<Record> decodeRecord(const Value& object, DateEncoding dates) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    Record record{};
    const bool complete = std::apply(
        [&](const auto&... fields) {
            return (get(object, fields.key, record.*(fields.member), dates) && ...);
        },
        Schema<Record>::fields);
    if (!complete) {
        return std::nullopt;
    }
    return record;
}

// ---- the schemas -------------------------------------------------------------------------------

template <> struct Schema<IslandRGBColor> {
    using R = IslandRGBColor;
    static constexpr auto fields =
        std::tuple{field("red", &R::red), field("green", &R::green), field("blue", &R::blue)};
};

template <> struct Schema<PrivacyIndicatorState> {
    using R = PrivacyIndicatorState;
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
    static constexpr auto fields = std::tuple{field("id", &R::id),
                                              field("title", &R::title),
                                              field("kindDescription", &R::kindDescription),
                                              field("fileURLString", &R::fileURLString),
                                              field("textContent", &R::textContent),
                                              field("addedAt", &R::addedAt)};
};

template <> struct Schema<BluetoothDeviceSnapshot> {
    using R = BluetoothDeviceSnapshot;
    static constexpr auto fields =
        std::tuple{field("id", &R::id), field("name", &R::name), field("isConnected", &R::isConnected),
                   field("batteryPercent", &R::batteryPercent), field("symbolName", &R::symbolName)};
};

} // namespace

#define QUILLMERE_RECORD_JSON(Record)                                                                        \
    json::Value Record::toJSON(json::DateEncoding dates) const {                                             \
        return encodeRecord(*this, dates);                                                                   \
    }                                                                                                        \
    std::optional<Record> Record::fromJSON(const json::Value& object, json::DateEncoding dates) {            \
        return decodeRecord<Record>(object, dates);                                                          \
    }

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
