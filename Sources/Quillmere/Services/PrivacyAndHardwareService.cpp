/*
 * Keeps the schedule page's data: a to-do list stored as a JSON array under scheduleDefaultsKey,
 * today's calendar events read asynchronously from a CalendarSource, and two date headings
 * formatted with ICU in the configured zone. Edits to the list go through scheduleEdited, which
 * saves and then notifies. Every calendar refresh is one readCalendar, whose callback sets
 * isCalendarAuthorized_ and the event items. The list is loaded in the constructor, while calendar
 * watching, like the hardware watchers, runs only between start and stop.
 */
#include "Quillmere/Services/PrivacyAndHardwareService.hpp"

#include "Quillmere/Platform/DefaultsStoreUnreadable.hpp"
#include "Quillmere/Platform/TimeZones.hpp"
#include "QuillmereCore/JSONSupport.hpp"
#include "QuillmereCore/UnicodeText.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace quillmere {

namespace {

// Used only when nothing readable is stored. The fresh UUIDs mean these ids differ on each launch
// until the first edit saves them.
std::vector<ScheduleReminderItem> defaultSchedule() {
    return {
        {UUID::random(), "深度专注工作流", "进行中", false},
        {UUID::random(), "整理桌面文件并 AirDrop 归档", "今日", false},
    };
}

// ICU counts milliseconds since the Unix epoch, hence the factor of 1000.
UDate udate(Date date) {
    return date.unixSeconds() * 1000.0;
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Returns an empty string when the pattern cannot be built for the locale.
std::string formatPattern(Date date, const char* pattern, const icu::Locale& locale,
                          const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8(pattern), locale, status);
    if (U_FAILURE(status)) {
        return {};
    }
    format.setTimeZone(zone);
    icu::UnicodeString text;
    format.format(udate(date), text);
    return toUTF8(text);
}

// The start of the next day after `now` in the zone, as the Gregorian calendar counts days
// there (a day with a clock change is 23 or 25 hours long); nothing if it cannot be formed.
std::optional<Date> endOfToday(Date now, const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone, icu::Locale("zh_CN"), status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // A failure in setTime leaves status set, and ICU calls taking status do nothing once it has
    // failed, so the single check after getTime covers the whole sequence. Example: 15:30 on the
    // 1st becomes 00:00 on the 1st, then 00:00 on the 2nd.
    calendar.setTime(udate(now), status);
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    calendar.add(UCAL_DATE, 1, status);
    const UDate end = calendar.getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return Date::fromUnixSeconds(end / 1000.0);
}

std::string countdownText(Date now, const CalendarEvent& event) {
    if (event.isAllDay) {
        return "今日";
    }
    // Whole minutes until the start, truncated toward zero. Example: 90.7 minutes ahead gives 90,
    // shown as 1 hour; 45 stays minutes; 60 is the first value counted in hours. Anything under
    // one minute, a past start or NaN falls to the in-progress label, since !(x >= 1) is true for
    // NaN as well.
    const double minutes = std::trunc((event.start.secondsSinceReference - now.secondsSinceReference) / 60.0);
    if (!(minutes >= 1)) {
        return "进行中";
    }
    // Capped before the cast so an extreme start time cannot overflow long long.
    const auto whole = static_cast<long long>(std::min(minutes, 1e15));
    if (whole > 59) {
        return std::to_string(whole / 60) + " 小时后";
    }
    return std::to_string(whole) + " 分钟后";
}

} // namespace

// One element that fromJSON rejects discards the whole list, and an empty array counts as
// unreadable too, so the caller falls back to the defaults.
std::optional<std::vector<ScheduleReminderItem>>
PrivacyAndHardwareService::decodeSchedule(const std::string& text) {
    const auto value = json::parse(text);
    if (!value || !value->is_array() || value->empty()) {
        return std::nullopt;
    }
    std::vector<ScheduleReminderItem> items;
    for (const auto& element : *value) {
        auto item = ScheduleReminderItem::fromJSON(element);
        if (!item) {
            return std::nullopt;
        }
        items.push_back(std::move(*item));
    }
    return items;
}

PrivacyAndHardwareService::PrivacyAndHardwareService(PrivacyAndHardwarePlatform platform)
    : defaults_(platform.defaults), scheduler_(platform.scheduler), calendar_(platform.calendar),
      microphone_(platform.microphone), camera_(platform.camera), brightnessKeys_(platform.brightnessKeys),
      timeZone_(std::move(platform.timeZone)), microphoneReconnectDelay_(firstMicrophoneReconnectDelay) {
    // Loaded here rather than in start, so scheduleItems() is filled as soon as the service
    // exists.
    loadSchedule();
}

PrivacyAndHardwareService::~PrivacyAndHardwareService() {
    stopHardware();
    // Cancelled so the pending read's callback, which captures this, cannot run after destruction.
    calendarReadTask_.cancel();
    calendar_.stopObserving();
}

void PrivacyAndHardwareService::start() {
    startHardware();
    // Events follow the files as they change, beyond the fixed points where they are read.
    calendar_.observe([this] { refreshCalendarIfAuthorized(); });
    refreshCalendarIfAuthorized();
}

void PrivacyAndHardwareService::stop() {
    stopHardware();
    calendar_.stopObserving();
}

// ---- the to-do list ----------------------------------------------------------------------------

void PrivacyAndHardwareService::loadSchedule() {
    std::optional<std::vector<ScheduleReminderItem>> stored;
    if (const auto text = defaults_.data(scheduleDefaultsKey)) {
        stored = decodeSchedule(*text);
        // An empty list is readable, and nothing of it is lost when the first edit replaces it.
        if (const auto value = stored ? std::optional<json::Value>() : json::parse(*text);
            !stored && !(value && value->is_array() && value->empty())) {
            keepUnreadableAside(defaults_, scheduleDefaultsKey, *text);
        }
    }
    // The defaults are not written back: an unreadable stored list survives until the first edit.
    scheduleItems_ = stored ? std::move(*stored) : defaultSchedule();
}

void PrivacyAndHardwareService::saveSchedule() {
    auto array = json::Value::array();
    for (const auto& item : scheduleItems_) {
        array.push_back(item.toJSON());
    }
    std::string bytes;
    try {
        bytes = json::writeCompact(array);
    } catch (const json::EncodeError&) {
        return; // a title that is not UTF-8 has no stored form; the old value stays
    }
    defaults_.setData(scheduleDefaultsKey, std::move(bytes));
}

void PrivacyAndHardwareService::scheduleEdited() {
    // Listeners are told even when saveSchedule kept the old stored value after an encoding
    // failure.
    saveSchedule();
    if (onScheduleChanged) {
        onScheduleChanged(scheduleItems_);
    }
}

void PrivacyAndHardwareService::addScheduleTask(const std::string& title, const std::string& timeLabel) {
    const auto trimmed = UnicodeText::trim(title, true);
    if (trimmed.empty()) {
        return;
    }
    // A new item starts not completed, at the front of the list.
    scheduleItems_.insert(scheduleItems_.begin(), {UUID::random(), std::string(trimmed), timeLabel, false});
    scheduleEdited();
}

void PrivacyAndHardwareService::toggleScheduleTask(const UUID& id) {
    const auto found = std::find_if(scheduleItems_.begin(), scheduleItems_.end(),
                                    [&](const auto& item) { return item.id == id; });
    if (found == scheduleItems_.end()) {
        return;
    }
    found->isCompleted = !found->isCompleted;
    scheduleEdited();
}

void PrivacyAndHardwareService::removeScheduleTask(const UUID& id) {
    // Saves and notifies even when no item had that id.
    std::erase_if(scheduleItems_, [&](const auto& item) { return item.id == id; });
    scheduleEdited();
}

// ---- calendar ----------------------------------------------------------------------------------

void PrivacyAndHardwareService::requestCalendarAccess() {
    readCalendar();
}

void PrivacyAndHardwareService::refreshCalendarIfAuthorized() {
    readCalendar();
}

void PrivacyAndHardwareService::loadTodayCalendarEvents() {
    readCalendar();
}

// Whether a calendar can be read is only known once the files have been looked at, so every
// refresh is one read whose answer says both.
void PrivacyAndHardwareService::readCalendar() {
    const Date now = scheduler_.now();
    const auto zone = timeZoneNamed(timeZone_);
    // The window runs from 30 minutes ago to the next midnight in the configured zone, or to
    // exactly 24 hours after now if that midnight cannot be formed. Assigning the handle replaces
    // any read still on its way. The callback gets the same now, so countdowns are measured from
    // when the read began.
    const Date end = endOfToday(now, *zone).value_or(Date{now.secondsSinceReference + 86400});
    calendarReadTask_ =
        calendar_.read(Date{now.secondsSinceReference - calendarLookBackSeconds}, end,
                       [this, now](CalendarReadResult result) { calendarRead(now, std::move(result)); });
}

void PrivacyAndHardwareService::calendarRead(Date now, CalendarReadResult result) {
    const bool wasAuthorized = isCalendarAuthorized_;
    // Losing access notifies once, on the change from readable; a further unreadable result
    // notifies no one. When readable, every result replaces the list and notifies, changed or not.
    isCalendarAuthorized_ = result.anySourceReadable;
    if (!isCalendarAuthorized_) {
        // The list stays as it was; the store still has to learn that access is gone.
        if (wasAuthorized && onCalendarEventsChanged) {
            onCalendarEventsChanged(todayCalendarEvents_);
        }
        return;
    }
    todayCalendarEvents_ = eventItems(now, std::move(result.events));
    if (onCalendarEventsChanged) {
        onCalendarEventsChanged(todayCalendarEvents_);
    }
}

std::vector<CalendarEventItem>
PrivacyAndHardwareService::eventItems(Date now, std::vector<CalendarEvent> events) const {
    // stable_sort keeps the source's order among events that start together, and only the first
    // maxCalendarEvents survive, so with eight events the five earliest are shown.
    std::stable_sort(events.begin(), events.end(),
                     [](const CalendarEvent& a, const CalendarEvent& b) { return a.start < b.start; });
    if (events.size() > maxCalendarEvents) {
        events.resize(maxCalendarEvents);
    }
    const auto zone = timeZoneNamed(timeZone_);
    const icu::Locale locale("zh_CN");
    std::vector<CalendarEventItem> items;
    items.reserve(events.size());
    for (const auto& event : events) {
        CalendarEventItem item;
        // An event without an id gets a fresh random one, so its item id differs on every read.
        item.id = event.id.empty() ? UUID::random().uuidString() : event.id;
        item.title = event.title.empty() ? "日程" : event.title;
        // Times are HH:mm in the configured zone; all-day events get one fixed label instead.
        item.timeRange = event.isAllDay ? "全天"
                                        : formatPattern(event.start, "HH:mm", locale, *zone) + " - " +
                                              formatPattern(event.end, "HH:mm", locale, *zone);
        item.countdownText = countdownText(now, event);
        item.tint = event.color
                        ? IslandRGBColor::make(event.color->red, event.color->green, event.color->blue)
                        : systemBlue;
        items.push_back(std::move(item));
    }
    return items;
}

// ---- headings ----------------------------------------------------------------------------------

std::string PrivacyAndHardwareService::todayHeaderTitle() const {
    return headerTitle(scheduler_.now(), timeZone_);
}

std::string PrivacyAndHardwareService::todayLunarSubtitle() const {
    return lunarSubtitle(scheduler_.now(), timeZone_);
}

std::string PrivacyAndHardwareService::headerTitle(Date day, const std::string& timeZone) {
    // The pattern gives month, day and full weekday name in the zh_CN locale.
    return formatPattern(day, "M月d日 EEEE", icu::Locale("zh_CN"), *timeZoneNamed(timeZone));
}

std::string PrivacyAndHardwareService::lunarSubtitle(Date day, const std::string& timeZone) {
    // The locale keyword selects ICU's Chinese calendar. If no formatter can be made, only the
    // bare prefix label is returned.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kLong, icu::Locale("zh_CN@calendar=chinese")));
    if (!format) {
        return "农历";
    }
    format->setTimeZone(*timeZoneNamed(timeZone));
    icu::UnicodeString text;
    format->format(udate(day), text);
    return "农历 " + toUTF8(text);
}

} // namespace quillmere
