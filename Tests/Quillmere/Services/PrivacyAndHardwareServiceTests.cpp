/*
 * Checks the schedule list, calendar and date headings of PrivacyAndHardwareService against an
 * in-memory defaults store, a manual scheduler fixed at 10:00 local time in Shanghai, and a
 * simulated calendar whose reads stay pending until the test answers them. The harness can build
 * the service more than once over the same store, which is how restarts and the recovery of stored
 * data are exercised, and it collects every schedule and calendar report. Schedule edits write the
 * whole list back as JSON under one key and report it. Calendar reads cover a window from thirty
 * minutes back to local midnight and turn events into display items.
 */
#include "Quillmere/Platform/Simulated/InMemoryDefaultsStore.hpp"
#include "Quillmere/Platform/Simulated/ManualScheduler.hpp"
#include "Quillmere/Platform/Simulated/SimulatedBrightnessKeys.hpp"
#include "Quillmere/Platform/Simulated/SimulatedCalendarSource.hpp"
#include "Quillmere/Platform/Simulated/SimulatedCameraMonitor.hpp"
#include "Quillmere/Platform/Simulated/SimulatedMicrophoneMonitor.hpp"
#include "Quillmere/Services/PrivacyAndHardwareService.hpp"
#include "QuillmereCore/JSONSupport.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace quillmere {
namespace {

// Key of the stored list; a backup of an unreadable list is stored under this key plus a numbered
// suffix.
constexpr const char* scheduleKey = "com.varnholt.quillmere.schedule.v1";

// The parsed optional is dereferenced unchecked, so only well-formed literals may be passed.
Date at(const char* iso) {
    return *Date::fromISO8601(iso);
}
// Saturday 1 March 2025, 10:00 in Shanghai.
const Date now = at("2025-03-01T02:00:00Z");

// Offsets are in minutes and may be fractional; 0.5 is thirty seconds after 10:00.
Date minutesFromNow(double minutes) {
    return Date{now.secondsSinceReference + minutes * 60};
}

struct Harness {
    InMemoryDefaultsStore defaults;
    // The clock starts at now, so every minutesFromNow offset is measured from the scheduler's
    // current time.
    ManualScheduler scheduler{now};
    SimulatedCalendarSource calendar;
    SimulatedMicrophoneMonitor microphone;
    SimulatedCameraMonitor camera;
    SimulatedBrightnessKeys brightnessKeys;
    std::unique_ptr<PrivacyAndHardwareService> service;
    std::vector<std::vector<ScheduleReminderItem>> scheduleReports;
    std::vector<std::vector<CalendarEventItem>> eventReports;

    // Each call destroys any earlier service and wires fresh callbacks, while the store, scheduler
    // and simulators stay; a second call therefore acts as a restart.
    PrivacyAndHardwareService& make() {
        service = std::make_unique<PrivacyAndHardwareService>(PrivacyAndHardwarePlatform{
            defaults, scheduler, calendar, microphone, camera, brightnessKeys, "Asia/Shanghai"});
        service->onScheduleChanged = [this](const auto& items) { scheduleReports.push_back(items); };
        service->onCalendarEventsChanged = [this](const auto& events) { eventReports.push_back(events); };
        return *service;
    }

    // Parses what was actually written rather than the in-memory list; the key must be present and
    // hold a JSON array of objects with a title.
    std::vector<std::string> storedTitles() const {
        std::vector<std::string> titles;
        const auto value = json::parse(*defaults.data(scheduleKey));
        for (const auto& item : *value) {
            titles.push_back(item.at("title").get<std::string>());
        }
        return titles;
    }
};

std::vector<std::pair<std::string, std::string>>
titlesAndLabels(const std::vector<ScheduleReminderItem>& items) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& item : items) {
        out.emplace_back(item.title, item.timeLabel);
    }
    return out;
}

// Only titles and labels are compared, since identifiers are generated anew on each first run.
const std::vector<std::pair<std::string, std::string>> defaultList = {
    {"深度专注工作流", "进行中"}, {"整理桌面文件并 AirDrop 归档", "今日"}};

TEST(PrivacyAndHardwareServiceSchedule, FirstRunHasTheDefaultsAndAnAddedTaskIsTrimmedStoredAndReloaded) {
    Harness h;
    auto& service = h.make();
    EXPECT_EQ(titlesAndLabels(service.scheduleItems()), defaultList);
    EXPECT_NE(service.scheduleItems()[0].id, service.scheduleItems()[1].id);
    EXPECT_FALSE(service.scheduleItems()[0].isCompleted);
    EXPECT_EQ(h.defaults.writeCount(), 0) << "the defaults are not written back before an edit";

    // Leading spaces and tab, the ideographic space U+3000 and the newline are all trimmed, and
    // the new task goes to the front of the list.
    service.addScheduleTask(" \t 买牛奶\u3000\n", "今日");
    ASSERT_EQ(service.scheduleItems().size(), 3u);
    EXPECT_EQ(service.scheduleItems()[0].title, "买牛奶");
    EXPECT_EQ(service.scheduleItems()[0].timeLabel, "今日");
    EXPECT_EQ(h.storedTitles(),
              (std::vector<std::string>{"买牛奶", "深度专注工作流", "整理桌面文件并 AirDrop 归档"}));
    ASSERT_EQ(h.scheduleReports.size(), 1u);
    EXPECT_EQ(h.scheduleReports[0], service.scheduleItems());

    const auto items = service.scheduleItems();
    Harness again;
    // Only the raw stored text is copied into a fresh store, so the equal list must come from the
    // JSON alone.
    again.defaults.setData(scheduleKey, *h.defaults.data(scheduleKey));
    EXPECT_EQ(again.make().scheduleItems(), items) << "identifiers, titles and flags survive a restart";
}

TEST(PrivacyAndHardwareServiceSchedule, EditsFollowTheirRules) {
    Harness h;
    auto& service = h.make();
    const UUID first = service.scheduleItems()[0].id;
    const UUID stranger = UUID::random();

    // A whitespace-only title leaves the store untouched, with writeCount still 0.
    service.addScheduleTask(" \n\t ", "今日");
    EXPECT_EQ(h.defaults.writeCount(), 0);
    EXPECT_TRUE(h.scheduleReports.empty()) << "a blank title adds nothing";

    service.toggleScheduleTask(stranger);
    EXPECT_EQ(h.defaults.writeCount(), 0);
    EXPECT_TRUE(h.scheduleReports.empty()) << "toggling an unknown item neither saves nor reports";

    service.toggleScheduleTask(first);
    EXPECT_TRUE(service.scheduleItems()[0].isCompleted);
    // Each toggle of a known item saves: one write now, two after the second toggle.
    EXPECT_EQ(h.defaults.writeCount(), 1);
    service.toggleScheduleTask(first);
    EXPECT_FALSE(service.scheduleItems()[0].isCompleted);

    service.removeScheduleTask(stranger);
    // The three writes are the two toggles and this removal; each also reported, and since the
    // toggles cancel out, the last report is the default list again.
    EXPECT_EQ(h.defaults.writeCount(), 3) << "removing still saves when nothing went";
    ASSERT_EQ(h.scheduleReports.size(), 3u);
    EXPECT_EQ(titlesAndLabels(h.scheduleReports.back()), defaultList);

    service.removeScheduleTask(first);
    EXPECT_EQ(titlesAndLabels(service.scheduleItems()),
              (std::vector<std::pair<std::string, std::string>>{defaultList[1]}));
    EXPECT_EQ(h.storedTitles(), (std::vector<std::string>{"整理桌面文件并 AirDrop 归档"}));
}

TEST(PrivacyAndHardwareServiceSchedule, AnUnreadableStoredListGivesTheDefaultsAndStaysStoredUntilAnEdit) {
    // Each entry fails to load as a list of complete items: text that is not JSON, an empty array,
    // an object, a bad identifier, an item without timeLabel, an array holding a bare number, and
    // an empty string.
    const char* cases[] = {
        "not json at all",
        "[]",
        "{}",
        "[{\"id\":\"not-a-uuid\",\"title\":\"x\",\"timeLabel\":\"今日\",\"isCompleted\":false}]",
        "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"title\":\"缺少标签\",\"isCompleted\":false}]",
        "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"title\":\"x\",\"timeLabel\":\"今日\","
        "\"isCompleted\":false},"
        " 7]",
        "",
    };
    for (const char* stored : cases) {
        SCOPED_TRACE(stored);
        Harness h;
        h.defaults.setData(scheduleKey, stored);
        h.defaults.setData("com.varnholt.quillmere.settings.v1", "{\"kept\":true}");
        auto& service = h.make();
        EXPECT_EQ(titlesAndLabels(service.scheduleItems()), defaultList);
        // The fallback to the defaults happens in memory only; the unreadable text stays under the
        // key until an edit replaces it.
        EXPECT_EQ(h.defaults.data(scheduleKey), stored) << "the stored value is not replaced by a load";
        EXPECT_EQ(h.defaults.data("com.varnholt.quillmere.settings.v1"), "{\"kept\":true}");
        // Building the service again over the same store must not make a second backup, which the
        // check for the absent .unreadable-2 key confirms.
        h.make(); // a second start keeps no second copy
        h.service->addScheduleTask("新任务", "今日");
        const auto kept = h.defaults.data(std::string(scheduleKey) + ".unreadable-1");
        // The empty array and the empty string (first character 0) produce no backup; every other
        // case is copied to .unreadable-1 before the edit overwrites the key.
        if (std::string_view(stored) == "[]" || *stored == 0) {
            EXPECT_FALSE(kept) << "an empty list loses nothing";
        } else {
            EXPECT_EQ(kept, stored) << "the first edit does not take the unreadable list with it";
        }
        EXPECT_FALSE(h.defaults.data(std::string(scheduleKey) + ".unreadable-2"));
    }
}

// Builds a timed event relative to now with the all-day flag false; the colour stays empty unless
// given, which leads to the default tint.
CalendarEvent event(std::string id, std::string title, double startMinutes, double endMinutes,
                    std::optional<IslandRGBColor> color = std::nullopt) {
    return {std::move(id), std::move(title), minutesFromNow(startMinutes), minutesFromNow(endMinutes), false,
            color};
}

TEST(PrivacyAndHardwareServiceCalendar, CountdownsAndTimeRanges) {
    struct Case {
        double startMinutes;
        std::string timeRange;
        std::string countdown;
    };
    // Ranges are local times in Shanghai, UTC+8, where now is 10:00. A start that has passed, or
    // lies under a minute ahead (0.5), counts as running; below an hour whole minutes are
    // truncated, so 59 min 59 s reads 59; from 60 minutes whole hours are truncated, so 190 reads
    // 3 and 839 reads 13. The last range crosses midnight to 00:29.
    const Case cases[] = {
        {-10, "09:50 - 10:20", "进行中"},
        {0.5, "10:00 - 10:30", "进行中"},
        {1, "10:01 - 10:31", "1 分钟后"},
        {45, "10:45 - 11:15", "45 分钟后"},
        {59 + 59.0 / 60, "10:59 - 11:29", "59 分钟后"},
        {60, "11:00 - 11:30", "1 小时后"},
        {61, "11:01 - 11:31", "1 小时后"},
        {190, "13:10 - 13:40", "3 小时后"},
        {839, "23:59 - 00:29", "13 小时后"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.countdown + " at " + std::to_string(c.startMinutes));
        Harness h;
        h.calendar.events = {event("e", "评审", c.startMinutes, c.startMinutes + 30)};
        h.make().start();
        // start() issues exactly one read, and answerReads() returns how many pending reads it
        // answered.
        ASSERT_EQ(h.calendar.answerReads(), 1);
        ASSERT_EQ(h.service->todayCalendarEvents().size(), 1u);
        EXPECT_EQ(h.service->todayCalendarEvents()[0].timeRange, c.timeRange);
        EXPECT_EQ(h.service->todayCalendarEvents()[0].countdownText, c.countdown);
    }
}

TEST(PrivacyAndHardwareServiceCalendar, TheFiveEarliestOfTodayWithTheirTitlesIdentifiersAndTints) {
    Harness h;
    const auto red = IslandRGBColor{1, 0.2, 0.1};
    // All-day event from local midnight to midnight in Shanghai (16:00Z to 16:00Z), with an empty
    // title and an explicit red.
    CalendarEvent allDay{"holiday", "", at("2025-02-28T16:00:00Z"), at("2025-03-01T16:00:00Z"), true, red};
    // Of these eight, "ended" finishes before the window opens at 09:30 local and "tomorrow"
    // starts at 01:00 the next day, past the window; of the six left, "late" at 15:00 is the sixth
    // and is dropped.
    h.calendar.events = {
        event("late", "晚会", 300, 360),     event("", "", 120, 150),
        event("b", "同时开始 B", 30, 60),    allDay,
        event("ended", "已结束", -100, -40), event("running", "进行中的会", -20, 20),
        event("c", "同时开始 C", 30, 45),    event("tomorrow", "明天", 900, 960),
    };
    auto& service = h.make();
    service.start();
    ASSERT_EQ(h.calendar.windows().size(), 1u);
    EXPECT_EQ(h.calendar.windows()[0].from, at("2025-03-01T01:30:00Z")) << "thirty minutes back";
    EXPECT_EQ(h.calendar.windows()[0].to, at("2025-03-01T16:00:00Z")) << "midnight in Shanghai";
    EXPECT_TRUE(h.eventReports.empty()) << "nothing is known before the read answers";
    h.calendar.answerReads();

    ASSERT_TRUE(service.isCalendarAuthorized());
    ASSERT_EQ(h.eventReports.size(), 1u);
    const auto& items = service.todayCalendarEvents();
    EXPECT_EQ(h.eventReports[0], items);
    ASSERT_EQ(items.size(), 5u);
    // Ordered by start: the all-day item at local midnight, the running one from 09:40, the two
    // 10:30 starts with b before c, then the untitled one at 12:00. Empty titles get the fallback
    // title, and the all-day item gets the all-day range and the today label instead of a
    // countdown.
    const std::vector<std::vector<std::string>> expected = {
        {"holiday", "日程", "全天", "今日"},
        {"running", "进行中的会", "09:40 - 10:20", "进行中"},
        {"b", "同时开始 B", "10:30 - 11:00", "30 分钟后"},
        {"c", "同时开始 C", "10:30 - 10:45", "30 分钟后"},
        {"", "日程", "12:00 - 12:30", "2 小时后"},
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        // The generated identifier is random, so only its format is checked further down.
        if (!expected[i][0].empty()) {
            EXPECT_EQ(items[i].id, expected[i][0]);
        }
        EXPECT_EQ(items[i].title, expected[i][1]);
        EXPECT_EQ(items[i].timeRange, expected[i][2]);
        EXPECT_EQ(items[i].countdownText, expected[i][3]);
    }
    EXPECT_TRUE(UUID::fromString(items[4].id)) << "an event without identifier gets a fresh one";
    EXPECT_EQ(items[0].tint, red);
    EXPECT_EQ(items[1].tint, (IslandRGBColor{0.0, 122.0 / 255.0, 1.0})) << "system blue without a colour";
}

TEST(PrivacyAndHardwareServiceCalendar, AccessFollowsReadableCalendarsAndChangesOnDiskRefresh) {
    Harness h;
    // Calendars are unreadable, so the first answered read leaves access off and reports nothing.
    h.calendar.readable = false;
    h.calendar.events = {event("a", "评审", 45, 60)};
    auto& service = h.make();
    service.start();
    h.calendar.answerReads();
    EXPECT_FALSE(service.isCalendarAuthorized());
    EXPECT_TRUE(h.eventReports.empty());
    EXPECT_TRUE(service.todayCalendarEvents().empty());

    h.calendar.readable = true;
    // Requesting access starts a new read; answered with calendars readable, it reports the single
    // event.
    service.requestCalendarAccess();
    h.calendar.answerReads();
    EXPECT_TRUE(service.isCalendarAuthorized());
    ASSERT_EQ(h.eventReports.size(), 1u);
    EXPECT_EQ(h.eventReports[0].at(0).title, "评审");

    // A file changed on disk: the events are read again, and only the newest read counts.
    h.calendar.events = {event("b", "新的评审", 50, 60)};
    h.calendar.change();
    // The on-disk change and the explicit load each start a read; the later one cancels the
    // earlier, so only one answer arrives and one report is added.
    service.loadTodayCalendarEvents();
    EXPECT_EQ(h.calendar.answerReads(), 1) << "the older read was cancelled";
    ASSERT_EQ(h.eventReports.size(), 2u);
    EXPECT_EQ(h.eventReports[1].at(0).title, "新的评审");

    // Calendars gone: the list stays, the store learns that access went.
    h.calendar.readable = false;
    // With the calendars gone the read still answers: access turns off and the previous list is
    // reported again unchanged, so the third report equals the second.
    service.refreshCalendarIfAuthorized();
    h.calendar.answerReads();
    EXPECT_FALSE(service.isCalendarAuthorized());
    ASSERT_EQ(h.eventReports.size(), 3u);
    EXPECT_EQ(h.eventReports[2], h.eventReports[1]);

    // Watching for on-disk changes follows stop() and start(), and destroying the service ends it
    // as well.
    service.stop();
    EXPECT_FALSE(h.calendar.isObserved());
    service.start();
    EXPECT_TRUE(h.calendar.isObserved());
    h.service.reset();
    EXPECT_FALSE(h.calendar.isObserved());
}

TEST(PrivacyAndHardwareServiceCalendar, AReadAnsweredAfterTheServiceIsGoneIsDropped) {
    // The read started by start() is still pending when the service is destroyed; afterwards
    // nothing is left to answer, so no callback reaches the freed service.
    Harness h;
    h.make().start();
    h.service.reset();
    EXPECT_EQ(h.calendar.answerReads(), 0);
}

// headerTitle and lunarSubtitle are static and take the instant and zone directly, so the day
// depends on the zone: 17:00Z is 01:00 Sunday in Shanghai (UTC+8) but 18:00 Saturday in Berlin
// (UTC+1).
TEST(PrivacyAndHardwareServiceHeadings, ChineseDateAndLunarDateOfTheDayInTheZone) {
    struct Case {
        const char* instant;
        const char* zone;
        const char* heading;
        const char* lunar;
    };
    const Case cases[] = {
        {"2025-03-01T02:00:00Z", "Asia/Shanghai", "3月1日 星期六", "二月初二"},
        // Already Sunday in Shanghai, still Saturday in Berlin.
        {"2025-03-01T17:00:00Z", "Asia/Shanghai", "3月2日 星期日", "二月初三"},
        {"2025-03-01T17:00:00Z", "Europe/Berlin", "3月1日 星期六", "二月初二"},
        {"2025-01-29T04:00:00Z", "Asia/Shanghai", "1月29日 星期三", "正月初一"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instant);
        EXPECT_EQ(PrivacyAndHardwareService::headerTitle(at(c.instant), c.zone), c.heading);
        const auto lunar = PrivacyAndHardwareService::lunarSubtitle(at(c.instant), c.zone);
        // The subtitle must begin with its fixed prefix; the lunar day is only searched for,
        // because other text such as the year comes between.
        EXPECT_EQ(lunar.rfind("农历 ", 0), 0u) << lunar;
        EXPECT_NE(lunar.find(c.lunar), std::string::npos) << lunar;
    }
    Harness h;
    auto& service = h.make();
    // The instance methods use the harness clock and its Shanghai zone, hence the same heading as
    // the first case.
    EXPECT_EQ(service.todayHeaderTitle(), "3月1日 星期六");
    EXPECT_NE(service.todayLunarSubtitle().find("乙巳年二月初二"), std::string::npos)
        << service.todayLunarSubtitle();
}

} // namespace
} // namespace quillmere
