/*
 * Turns the text of one iCalendar file into the CalendarEvent occurrences that overlap a window
 * [from, to]. eventsInText holds a process-wide lock and builds a WallClock for the configured
 * zone. It then calls eventsInTextLocked, which closes components a cut-short file left open,
 * parses with libical and passes each VCALENDAR to Expansion::calendar. That method splits VEVENTs
 * into masters and RECURRENCE-ID overrides keyed by UID. Masters are expanded through their RRULEs
 * and RDATEs, minus EXDATEs and overridden instances, and each override that is not cancelled is
 * then added on its own. Dates and floating times are read on the user's WallClock, and zoned
 * times through libical.
 */
#include "Quillmere/Platform/Linux/ICalendarFiles.hpp"
#include "Quillmere/Platform/TimeZones.hpp"
#include "QuillmereCore/UnicodeText.hpp"

#include <QColor>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <libical/ical.h>
#include <map>
#include <mutex>
#include <set>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

// The events of one calendar's text: parsing with libical and expanding recurrences.

namespace quillmere {

namespace {

// A nominal day. Real days around a DST change differ, which is why whole-day arithmetic goes
// through icaltime_adjust and WallClock wherever it can.
constexpr double secondsPerDay = 86400;
// A recurrence that began this long before the window is skipped forward instead of stepped.
constexpr double skipAheadAfterSeconds = 180 * secondsPerDay;

// libical keeps process-wide state (its error flag, the cache of built-in time zones), so one
// thread at a time parses.
std::mutex& libicalMutex() {
    // A function-local static is built on first use in a thread-safe way, so every caller shares
    // the same mutex regardless of static initialisation order.
    static std::mutex mutex;
    return mutex;
}

// Lets unique_ptr free a parsed component tree with libical's own free function, so every return
// path out of eventsInTextLocked releases the root.
struct ComponentDeleter {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
struct IteratorDeleter {
    void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
};

// Wall-clock times of the user's zone: floating times and whole days are read there.
class WallClock {
public:
    // If building the calendar fails, calendar_ stays null and every later conversion reports no
    // result (nullopt or the null time). Lenient mode lets out-of-range fields roll over, for
    // example day 32 of month 0 normalises into the next month.
    explicit WallClock(const std::string& zoneName) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_ = std::make_unique<icu::GregorianCalendar>(*timeZoneNamed(zoneName), status);
        if (U_FAILURE(status)) {
            calendar_.reset();
        } else {
            calendar_->setLenient(true);
        }
    }

    // Reads t's fields as a wall time in the user's zone, and a date becomes local midnight.
    // clear() runs first so no field from an earlier call carries over. icaltimetype months run 1
    // to 12 and ICU's run 0 to 11, so month 3 is set as 2. The result is seconds since the Unix
    // epoch, taken from ICU's milliseconds and possibly fractional.
    std::optional<double> unixSeconds(const icaltimetype& t) {
        if (!calendar_) {
            return std::nullopt;
        }
        UErrorCode status = U_ZERO_ERROR;
        calendar_->clear();
        if (t.is_date) {
            calendar_->set(t.year, t.month - 1, t.day, 0, 0, 0);
        } else {
            calendar_->set(t.year, t.month - 1, t.day, t.hour, t.minute, t.second);
        }
        const UDate milliseconds = calendar_->getTime(status);
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        return milliseconds / 1000.0;
    }

    // Works the other way from unixSeconds: it splits an instant into year, month and day, plus
    // the time of day unless isDate is set, in the user's zone. The zone pointer stays null, so
    // the result is floating. An ICU error in any get returns the null time, which callers test
    // with icaltime_is_null_time.
    icaltimetype wallTime(double unixSeconds, bool isDate) {
        icaltimetype t = icaltime_null_time();
        if (!calendar_) {
            return t;
        }
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(unixSeconds * 1000.0, status);
        t.year = calendar_->get(UCAL_YEAR, status);
        t.month = calendar_->get(UCAL_MONTH, status) + 1;
        t.day = calendar_->get(UCAL_DATE, status);
        if (isDate) {
            t.is_date = 1;
        } else {
            t.hour = calendar_->get(UCAL_HOUR_OF_DAY, status);
            t.minute = calendar_->get(UCAL_MINUTE, status);
            t.second = calendar_->get(UCAL_SECOND, status);
        }
        return U_FAILURE(status) ? icaltime_null_time() : t;
    }

private:
    std::unique_ptr<icu::GregorianCalendar> calendar_;
};

// Null or invalid times give no instant. Dates and floating times are read on the user's wall
// clock. Zoned times, UTC included, go through libical, which yields whole seconds.
std::optional<double> toUnix(const icaltimetype& t, WallClock& wall) {
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) {
        return std::nullopt;
    }
    if (t.is_date || t.zone == nullptr) {
        return wall.unixSeconds(t);
    }
    return static_cast<double>(icaltime_as_timet_with_zone(t, t.zone));
}

// The wall time of an instant in the zone (or the user's zone) that `like` is given in.
icaltimetype wallTimeLike(double unixSeconds, const icaltimetype& like, WallClock& wall) {
    // A zoned time of day is rebuilt in that same zone so the recurrence iterator keeps stepping
    // on that zone's clock. The const_cast is needed because icaltimetype holds a const zone
    // pointer but this libical call takes a non-const one. The time_t cast drops any fraction of a
    // second.
    if (like.zone != nullptr && !like.is_date) {
        return icaltime_from_timet_with_zone(static_cast<time_t>(unixSeconds), 0,
                                             const_cast<icaltimezone*>(like.zone));
    }
    return wall.wallTime(unixSeconds, like.is_date != 0);
}

// A property's time with the zone its TZID names: the calendar's own VTIMEZONE first, then the
// system's zone database. An unknown zone leaves the time floating.
icaltimetype withZone(icaltimetype t, icalproperty* property, icalcomponent* vcalendar) {
    // Dates and UTC times are returned unchanged, so a TZID on them is ignored.
    if (t.is_date || icaltime_is_utc(t)) {
        return t;
    }
    icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const char* tzid = parameter != nullptr ? icalparameter_get_tzid(parameter) : nullptr;
    if (tzid == nullptr || *tzid == '\0') {
        return t;
    }
    icaltimezone* zone = vcalendar != nullptr ? icalcomponent_get_timezone(vcalendar, tzid) : nullptr;
    if (zone == nullptr) {
        // Two built-in lookups are tried: first by location name, then by libical's own TZID form.
        zone = icaltimezone_get_builtin_timezone(tzid);
    }
    if (zone == nullptr) {
        zone = icaltimezone_get_builtin_timezone_from_tzid(tzid);
    }
    // zone may still be null here. That leaves t floating, and toUnix then reads it on the user's
    // wall clock.
    t.zone = zone;
    return t;
}

// Used for both VEVENTs and VCALENDARs. The first COLOR value that parses wins, and values that
// fail to parse are skipped rather than ending the search. Only when no COLOR parses is
// X-APPLE-CALENDAR-COLOR consulted, with the same rule.
std::optional<IslandRGBColor> componentColor(icalcomponent* component) {
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_COLOR_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(component, ICAL_COLOR_PROPERTY)) {
        if (const char* value = icalproperty_get_color(p); value != nullptr) {
            if (auto color = ICalendarFiles::parseColor(value)) {
                return color;
            }
        }
    }
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_X_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(component, ICAL_X_PROPERTY)) {
        const char* name = icalproperty_get_x_name(p);
        if (name != nullptr && std::string_view(name) == "X-APPLE-CALENDAR-COLOR") {
            if (const char* value = icalproperty_get_x(p); value != nullptr) {
                if (auto color = ICalendarFiles::parseColor(value)) {
                    return color;
                }
            }
        }
    }
    return std::nullopt;
}

// Calendar files come in any encoding, whatever the format says.
std::string text(const char* value) {
    // A missing value gives an empty string, so an event without a UID gets the UID "".
    return value != nullptr ? UnicodeText::validUTF8(value) : std::string();
}

// One VEVENT's own times, in instants and as the wall time its recurrences step in.
struct EventTimes {
    icaltimetype start{};
    // startUnix and endUnix are the first occurrence's instants, and endUnix is never earlier than
    // startUnix. start is DTSTART with its zone resolved, and the recurrence iterators step from
    // it.
    double startUnix = 0;
    double endUnix = 0;
    // Whole days a date event lasts (at least one).
    int days = 0;
};

// With no DTSTART, or one that cannot be converted, the event is dropped. The end comes from
// DTEND, else from DTSTART plus DURATION, else it is absent. With both DTEND and DURATION present,
// DTEND is used.
std::optional<EventTimes> eventTimes(icalcomponent* event, icalcomponent* vcalendar, WallClock& wall) {
    icalproperty* startProperty = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (startProperty == nullptr) {
        return std::nullopt;
    }
    EventTimes times;
    times.start = withZone(icalproperty_get_dtstart(startProperty), startProperty, vcalendar);
    const auto start = toUnix(times.start, wall);
    if (!start) {
        return std::nullopt;
    }
    times.startUnix = *start;
    std::optional<double> end;
    if (icalproperty* endProperty = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
        end = toUnix(withZone(icalproperty_get_dtend(endProperty), endProperty, vcalendar), wall);
    } else if (icalproperty* duration = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        end = toUnix(icaltime_add(times.start, icalproperty_get_duration(duration)), wall);
    }
    if (times.start.is_date) {
        // With no end at all, a date event lasts one day.
        const double span = end ? *end - times.startUnix : secondsPerDay;
        // The span is capped at 3650 days, rounded to whole days and kept at one or more. For
        // example, a DTEND 71 hours after the start (three days across a DST change) gives 71/24 ≈
        // 2.96, which rounds to 3.
        times.days =
            std::max(1, static_cast<int>(std::lround(std::min(span, 3650 * secondsPerDay) / secondsPerDay)));
        icaltimetype last = times.start;
        // The end is recomputed by stepping the start's wall date forward by those days, so it
        // falls on local midnight even across DST. Only if that conversion fails is a plain count
        // of days in seconds used.
        icaltime_adjust(&last, times.days, 0, 0, 0);
        times.endUnix = toUnix(last, wall).value_or(times.startUnix + times.days * secondsPerDay);
    } else {
        // A timed event with no end, or with an end before its start, gets zero length.
        times.endUnix = std::max(times.startUnix, end.value_or(times.startUnix));
    }
    return times;
}

// The end of an occurrence that starts at `start` (a wall time stepped from the event's own).
double occurrenceEnd(const EventTimes& times, icaltimetype start, double startUnix, WallClock& wall) {
    // start is taken by value, so adjusting it does not touch the caller's copy. A date occurrence
    // adds the day count to its own wall date, so it still ends at local midnight across DST. A
    // timed occurrence reuses the first occurrence's length in seconds, for example 3600 for a
    // one-hour meeting.
    if (times.start.is_date) {
        icaltime_adjust(&start, times.days, 0, 0, 0);
        return toUnix(start, wall).value_or(startUnix + times.days * secondsPerDay);
    }
    return startUnix + (times.endUnix - times.startUnix);
}

bool sameDay(const icaltimetype& a, const icaltimetype& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// An instance named by an EXDATE or a RECURRENCE-ID: by its instant, or by its day when given as
// a date.
struct InstanceKey {
    icaltimetype time{};
    double unix = 0;

    // A date key matches any occurrence on the same year, month and day. A timed key matches
    // within half a second, which absorbs fractional instants from ICU against whole seconds from
    // libical. For example, 1000.4 matches 1000 but 1000.6 does not.
    bool matches(const icaltimetype& start, double startUnix) const {
        if (time.is_date) {
            return sameDay(time, start);
        }
        return std::abs(unix - startUnix) < 0.5;
    }
};

// Holds the window, the user's clock and the output vector for one parse. When stepsLeft is not
// null, it is a budget shared by every rule of every event in the call, and it is decremented once
// per iterator step.
struct Expansion {
    const ICalendarFiles::Options& options;
    Date from;
    Date to;
    WallClock& wall;
    std::vector<CalendarEvent>& out;
    std::int64_t* stepsLeft;

    void add(icalcomponent* event, const EventTimes& times, double startUnix, double endUnix, std::string id,
             const std::optional<IslandRGBColor>& calendarColor) {
        // Builds one occurrence and keeps it only if overlaps(from, to) holds. recurrenceStarts
        // deliberately yields some starts before the window, and RDATEs are not filtered at all,
        // so this test removes them. The event's own colour takes precedence over the calendar's.
        CalendarEvent occurrence;
        occurrence.id = std::move(id);
        occurrence.title = text(icalcomponent_get_summary(event));
        occurrence.start = Date::fromUnixSeconds(startUnix);
        occurrence.end = Date::fromUnixSeconds(endUnix);
        occurrence.isAllDay = times.start.is_date != 0;
        occurrence.color = componentColor(event);
        if (!occurrence.color) {
            occurrence.color = calendarColor;
        }
        if (occurrence.overlaps(from, to)) {
            out.push_back(std::move(occurrence));
        }
    }

    // The wall-clock starts of a recurring event up to the end of the window.
    std::vector<icaltimetype> recurrenceStarts(icalcomponent* event, icalcomponent* vcalendar,
                                               const EventTimes& times) {
        std::vector<icaltimetype> starts;
        // The first occurrence's length in seconds. It keeps starts whose occurrence may still
        // reach into the window.
        const double length = times.endUnix - times.startUnix;
        bool hasRule = false;
        for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
            // A rule with no frequency still sets hasRule, so DTSTART is not added below for such
            // an event.
            hasRule = true;
            const icalrecurrencetype rule = icalproperty_get_rrule(p);
            if (rule.freq == ICAL_NO_RECURRENCE) {
                continue;
            }
            std::unique_ptr<icalrecur_iterator, IteratorDeleter> iterator(
                icalrecur_iterator_new(rule, times.start));
            if (!iterator) {
                continue;
            }
            // A rule that began long ago (a daily stand-up of many years) starts near the window
            // rather than stepping through every past occurrence. A counted rule cannot skip.
            const double windowStart = from.unixSeconds() - length - 2 * secondsPerDay;
            if (rule.count == 0 && windowStart - times.startUnix > skipAheadAfterSeconds) {
                icaltimetype skipTo = wallTimeLike(windowStart, times.start, wall);
                // The WallClock path leaves the zone null, so the event's own zone is set again
                // before the iterator receives the time.
                skipTo.zone = times.start.zone;
                // If the clock failed, the iterator keeps starting from DTSTART.
                if (!icaltime_is_null_time(skipTo)) {
                    icalrecur_iterator_set_start(iterator.get(), skipTo);
                }
            }
            for (int step = 0; step < options.maxRecurrenceSteps; ++step) {
                // Two limits apply: maxRecurrenceSteps per rule, and the shared stepsLeft budget.
                // The post-decrement test means that with 2 steps left, two steps run and the
                // third check stops, leaving the budget at -1.
                if (stepsLeft != nullptr && (*stepsLeft)-- <= 0) {
                    break;
                }
                icaltimetype next = icalrecur_iterator_next(iterator.get());
                if (icaltime_is_null_time(next)) {
                    break;
                }
                // DTSTART's zone and date flag are copied onto each start, so toUnix reads it the
                // same way it reads the event.
                next.zone = times.start.zone;
                next.is_date = times.start.is_date;
                const auto unix = toUnix(next, wall);
                // Starts arrive in increasing order, so the first one at or past to ends this
                // rule. A failed conversion also ends it.
                if (!unix || *unix >= to.unixSeconds()) {
                    break;
                }
                // Whole days may last an hour more or less than their nominal length.
                if (*unix + length + 2 * secondsPerDay >= from.unixSeconds()) {
                    starts.push_back(next);
                }
            }
        }
        if (!hasRule) {
            starts.push_back(times.start); // with only RDATEs, DTSTART is the first instance
        }
        for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
            const icaldatetimeperiodtype value = icalproperty_get_rdate(p);
            // An RDATE given as a PERIOD uses the period's start. A plain date or date-time has a
            // null period and uses value.time.
            icaltimetype start = icaltime_is_null_time(value.period.start) ? value.time : value.period.start;
            start = withZone(start, p, vcalendar);
            if (!icaltime_is_null_time(start)) {
                starts.push_back(start);
            }
        }
        return starts;
    }

    void expand(icalcomponent* event, icalcomponent* vcalendar, const std::vector<InstanceKey>& overridden,
                const std::optional<IslandRGBColor>& calendarColor) {
        // Events without usable times are dropped without notice.
        const auto times = eventTimes(event, vcalendar, wall);
        if (!times) {
            return;
        }
        const std::string uid = text(icalcomponent_get_uid(event));
        // Only an RRULE or RDATE makes the event recurring. Otherwise it yields one occurrence
        // whose id is the bare UID, and its EXDATEs and overrides are not applied.
        const bool recurs = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) != nullptr ||
                            icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY) != nullptr;
        if (!recurs) {
            add(event, *times, times->startUnix, times->endUnix, uid, calendarColor);
            return;
        }
        // Instances replaced by RECURRENCE-ID components and those removed by EXDATE are skipped
        // alike. An EXDATE that cannot be converted is dropped.
        std::vector<InstanceKey> excluded = overridden;
        for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
            const icaltimetype time = withZone(icalproperty_get_exdate(p), p, vcalendar);
            if (const auto unix = toUnix(time, wall)) {
                excluded.push_back({time, *unix});
            }
        }
        std::set<double> seen; // a date given both by the rule and as an RDATE is one occurrence
        for (const auto& start : recurrenceStarts(event, vcalendar, *times)) {
            const auto startUnix = toUnix(start, wall);
            // seen is keyed by instant, so starts repeated across several RRULEs also collapse
            // into one.
            if (!startUnix || !seen.insert(*startUnix).second) {
                continue;
            }
            if (std::any_of(excluded.begin(), excluded.end(),
                            [&](const InstanceKey& key) { return key.matches(start, *startUnix); })) {
                continue;
            }
            const double endUnix = occurrenceEnd(*times, start, *startUnix, wall);
            // The id is the UID, "@", and the start rounded to whole seconds, for example x@3600
            // for UID x starting 3600 s after the epoch. Overrides build the same form from their
            // RECURRENCE-ID, so an override carries the id of the occurrence it replaces.
            add(event, *times, *startUnix, endUnix, uid + "@" + std::to_string(std::llround(*startUnix)),
                calendarColor);
        }
    }

    void calendar(icalcomponent* vcalendar, const std::optional<IslandRGBColor>& fallbackColor) {
        const auto ownColor = componentColor(vcalendar);
        // The calendar's own colour takes precedence over the caller's fallback.
        const auto& calendarColor = ownColor ? ownColor : fallbackColor;
        std::vector<icalcomponent*> masters;
        // Instances moved or cancelled on their own (RECURRENCE-ID), by the event they belong to.
        std::map<std::string, std::vector<std::pair<icalcomponent*, InstanceKey>>> overrides;
        for (icalcomponent* event = icalcomponent_get_first_component(vcalendar, ICAL_VEVENT_COMPONENT);
             event != nullptr; event = icalcomponent_get_next_component(vcalendar, ICAL_VEVENT_COMPONENT)) {
            icalproperty* rid = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
            if (rid == nullptr) {
                masters.push_back(event);
                continue;
            }
            const icaltimetype time = withZone(icalproperty_get_recurrenceid(rid), rid, vcalendar);
            // An override whose RECURRENCE-ID cannot be converted is dropped entirely.
            if (const auto unix = toUnix(time, wall)) {
                overrides[text(icalcomponent_get_uid(event))].push_back({event, InstanceKey{time, *unix}});
            }
        }
        for (icalcomponent* master : masters) {
            const std::string uid = text(icalcomponent_get_uid(master));
            std::vector<InstanceKey> overridden;
            // An empty UID never links overrides to a master, so a master without a UID does not
            // exclude instances of unrelated UID-less overrides.
            if (const auto found = overrides.find(uid); found != overrides.end() && !uid.empty()) {
                for (const auto& entry : found->second) {
                    overridden.push_back(entry.second);
                }
            }
            // A cancelled master adds nothing, but its overrides are still added below unless they
            // are cancelled themselves.
            if (icalcomponent_get_status(master) != ICAL_STATUS_CANCELLED) {
                expand(master, vcalendar, overridden, calendarColor);
            }
        }
        // Overrides are added even when no master with their UID exists in this calendar. Their
        // times come from their own DTSTART and DTEND, not from the RECURRENCE-ID.
        for (const auto& [uid, instances] : overrides) {
            for (const auto& [event, key] : instances) {
                if (icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED) {
                    continue; // a cancelled instance only takes its occurrence away
                }
                const auto times = eventTimes(event, vcalendar, wall);
                if (times) {
                    add(event, *times, times->startUnix, times->endUnix,
                        uid + "@" + std::to_string(std::llround(key.unix)), calendarColor);
                }
            }
        }
    }
};

// A file cut short (a synchronisation that stopped half-way) still gives the events it holds in
// full: the components left open at the end are closed, or the parser would drop them all.
std::string closeOpenComponents(std::string_view calendarText) {
    // Keeps a stack of BEGIN names and pops it only on an END that names the innermost one,
    // ignoring mismatched ENDs. The match is case-sensitive. Continuation lines start with
    // whitespace, so they never match. For example, text that stops inside a VEVENT gets
    // END:VEVENT and then END:VCALENDAR appended.
    std::vector<std::string_view> open;
    std::size_t at = 0;
    while (at < calendarText.size()) {
        std::size_t end = calendarText.find('\n', at);
        if (end == std::string_view::npos) {
            end = calendarText.size();
        }
        std::string_view line = calendarText.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.substr(0, 6) == "BEGIN:") {
            open.push_back(line.substr(6));
        } else if (line.substr(0, 4) == "END:" && !open.empty() && open.back() == line.substr(4)) {
            open.pop_back();
        }
    }
    std::string closed(calendarText);
    if (open.empty()) {
        return closed;
    }
    // A line break comes first so the appended END lines do not join a final partial line.
    if (!closed.empty() && closed.back() != '\n') {
        closed += "\r\n";
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        closed += "END:";
        closed += *it;
        closed += "\r\n";
    }
    return closed;
}

std::vector<CalendarEvent> eventsInTextLocked(std::string_view calendarText, Date from, Date to,
                                              const ICalendarFiles::Options& options,
                                              const std::optional<IslandRGBColor>& calendarColor,
                                              WallClock& wall, std::int64_t* stepsLeft) {
    std::vector<CalendarEvent> events;
    const std::string terminated = closeOpenComponents(calendarText);
    // root frees the whole tree on every return. By then each occurrence holds its own copied
    // strings and values.
    std::unique_ptr<icalcomponent, ComponentDeleter> root(icalparser_parse_string(terminated.c_str()));
    if (!root) {
        return events;
    }
    // All calendars in the file write into the same events vector and draw on the same stepsLeft
    // budget.
    Expansion expansion{options, from, to, wall, events, stepsLeft};
    if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
        expansion.calendar(root.get(), calendarColor);
    } else {
        // Several calendars in one file come wrapped in an XROOT.
        for (icalcomponent* child = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
             child != nullptr;
             child = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT)) {
            expansion.calendar(child, calendarColor);
        }
    }
    return events;
}

} // namespace

std::optional<IslandRGBColor> ICalendarFiles::parseColor(std::string_view value) {
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) {
        value.remove_prefix(1);
    }
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
        value.remove_suffix(1);
    }
    if (value.empty()) {
        return std::nullopt;
    }
    if (value.front() == '#') {
        const auto digits = value.substr(1);
        if (!std::all_of(digits.begin(), digits.end(),
                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
            return std::nullopt;
        }
        const auto hex = [&](std::size_t at, std::size_t count) {
            unsigned number = 0;
            std::from_chars(digits.data() + at, digits.data() + at + count, number, 16);
            return static_cast<double>(number);
        };
        if (digits.size() == 3) {
            return IslandRGBColor::make(hex(0, 1) / 15.0, hex(1, 1) / 15.0, hex(2, 1) / 15.0);
        }
        if (digits.size() == 6 || digits.size() == 8) { // Apple's form adds alpha at the end
            return IslandRGBColor::make(hex(0, 2) / 255.0, hex(2, 2) / 255.0, hex(4, 2) / 255.0);
        }
        return std::nullopt;
    }
    // CSS colour names (RFC 7986 uses them) are the SVG names Qt knows.
    if (!std::all_of(value.begin(), value.end(),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
        return std::nullopt;
    }
    const QColor color =
        QColor::fromString(QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size())));
    // Unknown names, and names Qt parses as fully transparent, give no colour.
    if (!color.isValid() || color.alpha() == 0) {
        return std::nullopt;
    }
    return IslandRGBColor::make(color.red() / 255.0, color.green() / 255.0, color.blue() / 255.0);
}

std::vector<CalendarEvent> ICalendarFiles::eventsInText(std::string_view calendarText, Date from, Date to,
                                                        const Options& options,
                                                        std::optional<IslandRGBColor> calendarColor,
                                                        std::int64_t* stepsLeft) {
    // The lock is held through parsing and the whole expansion, because the WallClock and libican
    // zone pointers are used throughout.
    const std::lock_guard lock(libicalMutex());
    // Makes libical report errors by its error flag instead of aborting, so malformed input yields
    // fewer events rather than ending the process.
    icalerror_set_errors_are_fatal(0);
    WallClock wall(options.timeZone);
    return eventsInTextLocked(calendarText, from, to, options, calendarColor, wall, stepsLeft);
}

} // namespace quillmere
