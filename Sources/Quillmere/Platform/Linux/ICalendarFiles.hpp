#pragma once

#include "Quillmere/Platform/CalendarSource.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// The user's calendars as iCalendar files, read with libical: Evolution's local calendars and
// directories of .ics files (ours under $XDG_DATA_HOME, and vdir collections as synchronisation
// tools write them). Recurring events are expanded, each occurrence on its own. Reads run on a
// worker thread of this object's own, one at a time: a read asked for while one runs waits, and
// all reads asked for meanwhile share the next one, so a file touched in a loop costs at most
// one read running and one waiting. Changes on disk are seen through a file watcher. Create and
// use it on the main thread.
class ICalendarFiles final : public CalendarSource {
public:
    struct Options {
        // Evolution's local calendars: each subdirectory holds one calendar.ics.
        std::filesystem::path evolutionCalendars;
        // Evolution's source descriptions ("<uid>.source"), which carry each calendar's colour.
        std::filesystem::path evolutionSources;
        // Directories of .ics files. Each subdirectory is a calendar of its own (a vdir: one
        // event per file, its colour in a file named "color").
        std::vector<std::filesystem::path> icsDirectories;
        // The zone of floating times and whole days, as an Olson name; empty for the system's.
        std::string timeZone;
        // A larger file is not read: parsing it would hold up every other calendar.
        std::uintmax_t maxFileBytes = 8 * 1024 * 1024;
        // Steps through one recurrence rule at most this often, so a rule without an end, or with
        // a huge count, stops.
        int maxRecurrenceSteps = 20000;
        // Steps through all rules of one read at most this often: a file of many such rules
        // would otherwise keep a core busy for minutes.
        std::int64_t maxRecurrenceStepsPerScan = 200000;
    };

    // The desktop's usual places: ~/.local/share/evolution/calendar (sources in
    // ~/.config/evolution/sources), $XDG_DATA_HOME/quillmere/calendars and ~/.calendars.
    static Options defaultOptions();

    explicit ICalendarFiles(Options options);
    ~ICalendarFiles() override;
    ICalendarFiles(const ICalendarFiles&) = delete;
    ICalendarFiles& operator=(const ICalendarFiles&) = delete;

    TaskHandle read(Date from, Date to, std::function<void(CalendarReadResult)> done) override;
    void observe(std::function<void()> changed) override;
    void stopObserving() override;

    struct Scan {
        CalendarReadResult result;
        // Directories and files whose change should bring a new read.
        std::vector<std::string> watchPaths;
    };
    // One read on the calling thread; safe on any thread.
    static Scan scan(const Options& options, Date from, Date to);
    // The occurrences in [from, to) of one calendar's text; events without a colour of their
    // own or their calendar's take `calendarColor`. With `stepsLeft`, recurrences stop once it
    // is used up, and it is lowered by the steps taken.
    static std::vector<CalendarEvent> eventsInText(std::string_view text, Date from, Date to,
                                                   const Options& options,
                                                   std::optional<IslandRGBColor> calendarColor = std::nullopt,
                                                   std::int64_t* stepsLeft = nullptr);
    // "#rgb", "#rrggbb", "#rrggbbaa" (alpha ignored) or a CSS colour name; nothing otherwise.
    static std::optional<IslandRGBColor> parseColor(std::string_view text);

private:
    struct Request;
    struct Watch;
    struct Reader;
    static void startScan(const std::shared_ptr<Reader>& reader, std::weak_ptr<Watch> watch,
                          const Options& options, Date from, Date to,
                          std::vector<std::weak_ptr<Request>> waiting);

    Options options_;
    std::shared_ptr<Watch> watch_;
    std::shared_ptr<Reader> reader_;
};

} // namespace quillmere
