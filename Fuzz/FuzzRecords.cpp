#include "QuillmereCore/IslandModels.hpp"
#include "QuillmereCore/SelfCheckReport.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// A record that reads from some JSON writes and reads back to an equal record.
template <typename Record> void roundTrip(const quillmere::json::Value& value) {
    for (const auto dates :
         {quillmere::json::DateEncoding::secondsSinceReference, quillmere::json::DateEncoding::iso8601}) {
        const auto record = Record::fromJSON(value, dates);
        if (!record) {
            continue;
        }
        const auto text = quillmere::json::writeCompact(record->toJSON(dates));
        const auto again = Record::fromJSON(*quillmere::json::parse(text), dates);
        if (!again || !(quillmere::json::writeCompact(again->toJSON(dates)) == text)) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = quillmere::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) {
        return 0;
    }
    using namespace quillmere;
    roundTrip<IslandRGBColor>(*value);
    roundTrip<LyricLine>(*value);
    roundTrip<CalendarEventItem>(*value);
    roundTrip<ScheduleReminderItem>(*value);
    roundTrip<StopwatchSnapshot>(*value);
    roundTrip<MediaPlaybackSnapshot>(*value);
    roundTrip<TimerSnapshot>(*value);
    roundTrip<ShelfItem>(*value);
    roundTrip<BluetoothDeviceSnapshot>(*value);
    roundTrip<SystemTelemetrySnapshot>(*value);
    if (const auto report = SelfCheckReport::fromJSON(*value)) {
        (void)report->encoded();
    }
    return 0;
}
