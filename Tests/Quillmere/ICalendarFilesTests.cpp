#include "MediaTestSupport.hpp"
#include "Quillmere/Platform/Linux/ICalendarFiles.hpp"
#include "Quillmere/Platform/Simulated/InMemoryDefaultsStore.hpp"
#include "Quillmere/Platform/Simulated/ManualScheduler.hpp"
#include "Quillmere/Platform/Simulated/SimulatedBrightnessKeys.hpp"
#include "Quillmere/Platform/Simulated/SimulatedCameraMonitor.hpp"
#include "Quillmere/Platform/Simulated/SimulatedMicrophoneMonitor.hpp"
#include "Quillmere/Services/PrivacyAndHardwareService.hpp"
#include "QuillmereCore/JSONSupport.hpp"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/inotify.h>
#include <unistd.h>

namespace quillmere {
namespace {

namespace fs = std::filesystem;

const fs::path fixtures = fs::path(QUILLMERE_FIXTURES_DIR) / "calendars";

Date at(const char* iso) {
    return *Date::fromISO8601(iso);
}
// Wednesday 5 March 2025, 10:00 in Shanghai; today's window runs from 09:30 to midnight.
const Date now = at("2025-03-05T02:00:00Z");
const Date windowStart = at("2025-03-05T01:30:00Z");
const Date midnight = at("2025-03-05T16:00:00Z");

constexpr IslandRGBColor evolutionOrange{1.0, 149.0 / 255.0, 0.0};
constexpr IslandRGBColor teamGreen{52.0 / 255.0, 199.0 / 255.0, 89.0 / 255.0};
constexpr IslandRGBColor appleIndigo{88.0 / 255.0, 86.0 / 255.0, 214.0 / 255.0};
constexpr IslandRGBColor turquoise{64.0 / 255.0, 224.0 / 255.0, 208.0 / 255.0};

ICalendarFiles::Options fixtureOptions() {
    ICalendarFiles::Options options;
    options.evolutionCalendars = fixtures / "evolution/calendar";
    options.evolutionSources = fixtures / "evolution/sources";
    options.icsDirectories = {fixtures / "quillmere", fixtures / "vdir"};
    options.timeZone = "Asia/Shanghai";
    return options;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string oneEvent(const std::string& uid, const std::string& title, const std::string& start,
                     const std::string& end) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillmere//Test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
           "\r\nSUMMARY:" + title + "\r\nDTSTART;TZID=Asia/Shanghai:" + start +
           "\r\nDTEND;TZID=Asia/Shanghai:" + end + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

bool waitUntil(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

TEST(ICalendarFiles, TodaysOccurrencesFromEvolutionVdirAndOurOwnDirectory) {
    struct Expected {
        const char* start;
        const char* end;
        bool allDay;
        IslandRGBColor color;
    };
    const std::map<std::string, Expected> expected = {
        {"植树节筹备", {"2025-03-04T16:00:00Z", "2025-03-05T16:00:00Z", true, turquoise}},
        {"设计评审", {"2025-03-05T01:40:00Z", "2025-03-05T02:40:00Z", false, evolutionOrange}},
        {"自定义时区", {"2025-03-05T02:30:00Z", "2025-03-05T03:00:00Z", false, evolutionOrange}},
        {"纽约会议", {"2025-03-05T04:00:00Z", "2025-03-05T05:00:00Z", false, evolutionOrange}},
        {"浮动时间", {"2025-03-05T07:00:00Z", "2025-03-05T07:30:00Z", false, evolutionOrange}},
        {"UTC 时间", {"2025-03-05T07:30:00Z", "2025-03-05T08:00:00Z", false, evolutionOrange}},
        {"周会（改期）", {"2025-03-05T08:00:00Z", "2025-03-05T09:00:00Z", false, evolutionOrange}},
        {"每日复盘", {"2025-03-05T10:00:00Z", "2025-03-05T10:30:00Z", false, evolutionOrange}},
        {"晚间复盘", {"2025-03-05T12:00:00Z", "2025-03-05T13:00:00Z", false, appleIndigo}},
        {"截断前", {"2025-03-05T13:30:00Z", "2025-03-05T14:00:00Z", false, IslandRGBColor{}}},
        {"团队 1", {"2025-03-05T03:00:00Z", "2025-03-05T03:30:00Z", false, teamGreen}},
        {"团队 2", {"2025-03-05T03:15:00Z", "2025-03-05T03:45:00Z", false, teamGreen}},
        {"团队 3", {"2025-03-05T03:30:00Z", "2025-03-05T04:00:00Z", false, teamGreen}},
        {"团队 4", {"2025-03-05T03:45:00Z", "2025-03-05T04:15:00Z", false, teamGreen}},
        {"团队 5", {"2025-03-05T04:00:00Z", "2025-03-05T04:30:00Z", false, teamGreen}},
        {"团队 6", {"2025-03-05T04:15:00Z", "2025-03-05T04:45:00Z", false, teamGreen}},
        {"团队 7", {"2025-03-05T04:30:00Z", "2025-03-05T05:00:00Z", false, teamGreen}},
    };
    const auto scan = ICalendarFiles::scan(fixtureOptions(), windowStart, midnight);
    EXPECT_TRUE(scan.result.anySourceReadable);
    std::map<std::string, int> seen;
    for (const auto& event : scan.result.events) {
        SCOPED_TRACE(event.title);
        ++seen[event.title];
        const auto found = expected.find(event.title);
        ASSERT_NE(found, expected.end()) << "not today, ended, cancelled or replaced";
        EXPECT_EQ(event.start.iso8601(), found->second.start);
        EXPECT_EQ(event.end.iso8601(), found->second.end);
        EXPECT_EQ(event.isAllDay, found->second.allDay);
        if (found->second.color == IslandRGBColor{}) {
            EXPECT_FALSE(event.color) << "our directory has no colour file";
        } else {
            EXPECT_EQ(event.color, found->second.color);
        }
    }
    for (const auto& [title, _] : expected) {
        EXPECT_EQ(seen[title], 1) << title;
    }
    const auto daily = std::find_if(scan.result.events.begin(), scan.result.events.end(),
                                    [](const auto& event) { return event.title == "每日复盘"; });
    ASSERT_NE(daily, scan.result.events.end());
    EXPECT_EQ(daily->id, "daily-review@1741168800") << "an occurrence is named by its event and its start";
}

TEST(ICalendarFiles, AWeeklyMeetingWithAnExceptionAMovedAndAnAddedDateAndACancelledInstance) {
    const auto text = readText(fixtures / "evolution/calendar/system/calendar.ics");
    const auto events =
        ICalendarFiles::eventsInText(text, at("2025-02-09T16:00:00Z"), midnight, fixtureOptions());
    std::vector<std::vector<std::string>> weekly;
    for (const auto& event : events) {
        if (event.id.rfind("weekly-sync", 0) == 0) {
            weekly.push_back({event.id, event.title, event.start.iso8601(), event.end.iso8601()});
        }
    }
    std::sort(weekly.begin(), weekly.end(), [](const auto& a, const auto& b) { return a[2] < b[2]; });
    const std::vector<std::vector<std::string>> expected = {
        // 12 February cancelled on its own, 26 February excluded.
        {"weekly-sync@1739944800", "周会", "2025-02-19T06:00:00Z", "2025-02-19T07:00:00Z"},
        {"weekly-sync@1740704400", "周会", "2025-02-28T01:00:00Z", "2025-02-28T02:00:00Z"},
        {"weekly-sync@1741154400", "周会（改期）", "2025-03-05T08:00:00Z", "2025-03-05T09:00:00Z"},
    };
    EXPECT_EQ(weekly, expected);
}

TEST(ICalendarFiles, RulesWithoutAnEndOrWithAHugeCountStop) {
    const auto text = readText(fixtures / "endless/endless.ics");
    const auto events = ICalendarFiles::eventsInText(text, windowStart, midnight, fixtureOptions());
    std::vector<const CalendarEvent*> minutely;
    for (const auto& event : events) {
        EXPECT_NE(event.title, "每秒") << "two billion seconds from 1970 are not stepped through";
        if (event.title == "每分钟") {
            minutely.push_back(&event);
        }
    }
    ASSERT_EQ(minutely.size(), 125u);
    EXPECT_EQ(minutely.front()->start.iso8601(), "2025-03-05T01:31:00Z");
    EXPECT_EQ(minutely.back()->start.iso8601(), "2025-03-05T15:59:00Z");
}

TEST(ICalendarFiles, AHugeFileIsSkippedAndTheRestStillRead) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const fs::path root = directory.path().toStdString();
    std::string huge = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillmere//Test//EN\r\n";
    for (int i = 0; huge.size() < 10 * 1024 * 1024; ++i) {
        huge += "BEGIN:VEVENT\r\nUID:bulk-" + std::to_string(i) +
                "\r\nSUMMARY:大文件\r\nDTSTART;TZID=Asia/Shanghai:20250305T120000\r\n"
                "DTEND;TZID=Asia/Shanghai:20250305T130000\r\nEND:VEVENT\r\n";
    }
    huge += "END:VCALENDAR\r\n";
    writeText(root / "huge.ics", huge);
    writeText(root / "small.ics", oneEvent("small", "小文件", "20250305T120000", "20250305T130000"));

    ICalendarFiles::Options options;
    options.icsDirectories = {root};
    options.timeZone = "Asia/Shanghai";
    const auto scan = ICalendarFiles::scan(options, windowStart, midnight);
    EXPECT_TRUE(scan.result.anySourceReadable);
    ASSERT_EQ(scan.result.events.size(), 1u);
    EXPECT_EQ(scan.result.events[0].title, "小文件");
}

TEST(ICalendarFiles, TitlesAndIdentifiersThatAreNotUTF8AreReadAsUTF8) {
    struct Case {
        std::string uid;
        std::string summary;
        std::string title; // as shown and written
    };
    const Case cases[] = {
        {"latin1", "Caf\xE9 mit Kuchen", "Caf\xEF\xBF\xBD mit Kuchen"},
        {"cut", "\xE5\x91", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong",
         "a\xC0\xAF"
         "b",
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},
        {"surrogate\xED\xA0\x80", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"valid", "周会", "周会"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        QTemporaryDir directory;
        ASSERT_TRUE(directory.isValid());
        const fs::path root = directory.path().toStdString();
        writeText(root / "hostile.ics", oneEvent(c.uid, c.summary, "20250305T120000", "20250305T130000"));
        ICalendarFiles::Options options;
        options.icsDirectories = {root};
        options.timeZone = "Asia/Shanghai";
        const auto scan = ICalendarFiles::scan(options, windowStart, midnight);
        ASSERT_EQ(scan.result.events.size(), 1u);
        const CalendarEvent& event = scan.result.events[0];
        EXPECT_EQ(event.title, c.title);
        const CalendarEventItem item{event.id, event.title, "12:00 - 13:00", "2 小时后", IslandRGBColor{}};
        EXPECT_NO_THROW(json::writeCompact(item.toJSON())) << "the island writes it in its state";
    }
}

TEST(ICalendarFiles, ACalendarIsThereWhenASourceCanBeRead) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const fs::path root = directory.path().toStdString();
    fs::create_directories(root / "evolution/calendar/empty-account");
    fs::create_directories(root / "ours");
    struct Case {
        const char* name;
        ICalendarFiles::Options options;
        bool readable;
    };
    const Case cases[] = {
        {"nothing configured", {}, false},
        {"directories that do not exist",
         {.evolutionCalendars = root / "none", .icsDirectories = {root / "none"}},
         false},
        {"an Evolution account without a calendar file",
         {.evolutionCalendars = root / "evolution/calendar"},
         false},
        {"an empty directory of ours", {.icsDirectories = {root / "ours"}}, true},
    };
    for (const auto& c : cases) {
        const auto scan = ICalendarFiles::scan(c.options, windowStart, midnight);
        EXPECT_EQ(scan.result.anySourceReadable, c.readable) << c.name;
        EXPECT_TRUE(scan.result.events.empty()) << c.name;
    }
}

TEST(ICalendarFiles, Colours) {
    struct Case {
        const char* text;
        std::optional<IslandRGBColor> color;
    };
    const Case cases[] = {
        {"#34C759", teamGreen},          {"#5856D6FF", appleIndigo},
        {" #ff9500\n", evolutionOrange}, {"#fff", IslandRGBColor{1, 1, 1}},
        {"turquoise", turquoise},        {"#12345", std::nullopt},
        {"#GG0000", std::nullopt},       {"red;", std::nullopt},
        {"transparent", std::nullopt},   {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ICalendarFiles::parseColor(c.text), c.color) << c.text;
    }
}

// A calendar touched in a loop asks for a read at every change: the reads asked for while one
// runs share the next, so the files are opened twice, not once per change.
TEST(ICalendarFiles, ReadsAskedForWhileOneRunsShareTheNext) {
    ASSERT_TRUE(testing::ensureGuiApplication());
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const fs::path root = directory.path().toStdString();
    writeText(root / "a.ics", oneEvent("a", "第一个", "20250305T120000", "20250305T130000"));
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    // With the closes watched too, no two opens in a row are merged into one event.
    ASSERT_GE(::inotify_add_watch(opens, (root / "a.ics").c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);

    ICalendarFiles files({.icsDirectories = {root}, .timeZone = "Asia/Shanghai"});
    constexpr int asked = 30;
    int answered = 0;
    std::vector<TaskHandle> reads;
    for (int i = 0; i < asked; ++i) {
        reads.push_back(files.read(windowStart, midnight, [&](CalendarReadResult result) {
            ++answered;
            EXPECT_EQ(result.events.size(), 1u);
        }));
    }
    ASSERT_TRUE(waitUntil([&] { return answered == asked; })) << "every read is answered";
    int opened = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(opens, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            opened += (event->mask & IN_OPEN) != 0 ? 1 : 0;
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(opens);
    EXPECT_EQ(opened, 2) << "one read running, one for all asked for meanwhile";
}

// Rules that cannot skip ahead (counted ones) are stepped through from their start; many of
// them in one file must not keep a core busy for minutes.
TEST(ICalendarFiles, OneReadStepsThroughRecurrencesOnlySoOften) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const fs::path root = directory.path().toStdString();
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillmere//Test//EN\r\n";
    for (int i = 0; i < 3; ++i) {
        text += "BEGIN:VEVENT\r\nUID:counted-" + std::to_string(i) +
                "\r\nSUMMARY:计数\r\nDTSTART;TZID=Asia/Shanghai:20220305T120000\r\n"
                "DTEND;TZID=Asia/Shanghai:20220305T130000\r\nRRULE:FREQ=DAILY;COUNT=5000\r\nEND:VEVENT\r\n";
    }
    text += "END:VCALENDAR\r\n";
    writeText(root / "a-counted.ics", text);
    writeText(root / "b-plain.ics", oneEvent("plain", "普通", "20250305T150000", "20250305T160000"));

    ICalendarFiles::Options options;
    options.icsDirectories = {root};
    options.timeZone = "Asia/Shanghai";
    struct Case {
        std::int64_t stepsPerScan;
        std::size_t counted; // today's occurrences found of the three rules
    };
    // Each rule takes about 1100 steps from 2022 to today.
    const Case cases[] = {{200000, 3}, {1500, 1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stepsPerScan);
        options.maxRecurrenceStepsPerScan = c.stepsPerScan;
        const auto scan = ICalendarFiles::scan(options, windowStart, midnight);
        const auto counted = std::count_if(scan.result.events.begin(), scan.result.events.end(),
                                           [](const CalendarEvent& e) { return e.title == "计数"; });
        EXPECT_EQ(static_cast<std::size_t>(counted), c.counted);
        EXPECT_EQ(scan.result.events.size(), c.counted + 1) << "an event without rules is always read";
    }
}

TEST(ICalendarFiles, ReadsInTheBackgroundAndTellsOfChangesOnDisk) {
    ASSERT_TRUE(testing::ensureGuiApplication());
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const fs::path root = directory.path().toStdString();
    writeText(root / "a.ics", oneEvent("a", "第一个", "20250305T120000", "20250305T130000"));

    ICalendarFiles files({.icsDirectories = {root}, .timeZone = "Asia/Shanghai"});
    int changes = 0;
    files.observe([&] { ++changes; });
    const auto readTitles = [&] {
        std::optional<std::vector<std::string>> titles;
        TaskHandle handle = files.read(windowStart, midnight, [&](CalendarReadResult result) {
            titles.emplace();
            for (const auto& event : result.events) {
                titles->push_back(event.title);
            }
        });
        EXPECT_TRUE(waitUntil([&] { return titles.has_value(); }));
        return titles.value_or(std::vector<std::string>{"no answer"});
    };
    EXPECT_EQ(readTitles(), std::vector<std::string>{"第一个"});

    writeText(root / "b.ics", oneEvent("b", "第二个", "20250305T140000", "20250305T150000"));
    EXPECT_TRUE(waitUntil([&] { return changes > 0; })) << "a new file";
    EXPECT_EQ(readTitles(), (std::vector<std::string>{"第一个", "第二个"}));

    changes = 0;
    writeText(root / "a.ics", oneEvent("a", "改过的", "20250305T120000", "20250305T130000"));
    EXPECT_TRUE(waitUntil([&] { return changes > 0; })) << "a file edited in place";
    EXPECT_EQ(readTitles(), (std::vector<std::string>{"改过的", "第二个"}));

    // A read whose handle is dropped never answers.
    bool answered = false;
    files.read(windowStart, midnight, [&](CalendarReadResult) { answered = true; });
    bool later = false;
    TaskHandle kept = files.read(windowStart, midnight, [&](CalendarReadResult) { later = true; });
    EXPECT_TRUE(waitUntil([&] { return later; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

TEST(ICalendarFiles, TheServiceShowsTheFiveEarliestOfTodayFromTheFiles) {
    ASSERT_TRUE(testing::ensureGuiApplication());
    InMemoryDefaultsStore defaults;
    ManualScheduler scheduler(now);
    ICalendarFiles files(fixtureOptions());
    SimulatedMicrophoneMonitor microphone;
    SimulatedCameraMonitor camera;
    SimulatedBrightnessKeys brightnessKeys;
    PrivacyAndHardwareService service(
        {defaults, scheduler, files, microphone, camera, brightnessKeys, "Asia/Shanghai"});
    std::vector<std::vector<CalendarEventItem>> reports;
    service.onCalendarEventsChanged = [&](const auto& events) { reports.push_back(events); };
    service.start();
    ASSERT_TRUE(waitUntil([&] { return !reports.empty(); }));
    EXPECT_TRUE(service.isCalendarAuthorized());

    struct Expected {
        const char* title;
        const char* timeRange;
        const char* countdown;
        IslandRGBColor tint;
    };
    const Expected expected[] = {
        {"植树节筹备", "全天", "今日", turquoise},
        {"设计评审", "09:40 - 10:40", "进行中", evolutionOrange},
        {"自定义时区", "10:30 - 11:00", "30 分钟后", evolutionOrange},
        {"团队 1", "11:00 - 11:30", "1 小时后", teamGreen},
        {"团队 2", "11:15 - 11:45", "1 小时后", teamGreen},
    };
    const auto& items = service.todayCalendarEvents();
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(items[i].title, expected[i].title);
        EXPECT_EQ(items[i].timeRange, expected[i].timeRange);
        EXPECT_EQ(items[i].countdownText, expected[i].countdown);
        EXPECT_EQ(items[i].tint, expected[i].tint);
    }
}

} // namespace
} // namespace quillmere
