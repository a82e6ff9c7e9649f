#include "Quillmere/Platform/Linux/ICalendarFiles.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// Calendar files are outside input: any text gives a list of occurrences in the asked window,
// each taking place in it, and recurrence rules stop at their step limit.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmere;
    static const ICalendarFiles::Options options = [] {
        ICalendarFiles::Options o;
        o.timeZone = "Asia/Shanghai";
        o.maxRecurrenceSteps = 2000;
        return o;
    }();
    const Date from = Date::fromUnixSeconds(1797206400); // 2026-12-14 00:00 UTC
    const Date to = Date::fromUnixSeconds(1797206400 + 86400);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto events = ICalendarFiles::eventsInText(text, from, to, options, IslandRGBColor{0.2, 0.4, 0.8});
    for (const auto& event : events) {
        if (!event.overlaps(from, to)) {
            std::abort();
        }
    }
    return 0;
}
