/*
 * Tests the expanded card's schedule page by painting it, reading pixels, tapping points given in
 * card points, and then checking the store's to-do list. The fixture starts the store and opens
 * the schedule tab. rows() scans one pixel column of a painted image for filled rows, and the
 * rows' tops and bottoms give the coordinates for later taps and wheel turns. The cases cover list
 * order and height, completing a to-do, draft trimming on Return and on the add button, focus
 * reporting, and calendar access through the sync pill.
 */
#include "ExpandedCardFixture.hpp"
#include "Quillmere/Services/PrivacyAndHardwareService.hpp"
#include "Quillmere/Views/Kit/Colors.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

class SchedulePageTest : public test::ExpandedCardFixture {
public:
    // Every test begins with the store running and the schedule tab already open.
    SchedulePageTest() {
        store->start();
        openPage(ExpandedTab::schedule);
    }
    PrivacyAndHardwareService& schedule() { return store->privacyService(); }

    // The text field's box in points (the view gives it in the painter's pixels).
    QRectF fieldFrame() const {
        const auto field = view->taskField();
        EXPECT_TRUE(field);
        // Without a field, an empty rect comes back after the failed expectation is recorded, so
        // rows() then scans from the card's top.
        return field ? QRectF(field->frame.topLeft() / scale, field->frame.size() / scale) : QRectF();
    }

    // The filled rows crossed by a vertical line 7 points inside the rows' left edge (past their
    // rounded corners, short of their content), from the field's row down to the bar:
    // cyan-tinted for events, grey for the field and the to-dos.
    enum class Fill { grey, cyan };
    struct Run {
        Fill fill;
        double top;
        double bottom;
    };
    std::vector<Run> rows(const QImage& image) const {
        std::vector<Run> runs;
        // Samples every half point from the field's top down to 188 points, at x = 25 points.
        for (double y = fieldFrame().top(); y < 188; y += 0.5) {
            const QColor c = test::pixelAt(image, 25, y);
            std::optional<Fill> fill;
            // A pixel is cyan when blue exceeds red by more than 10, for example (20, 22, 40). It
            // is grey when red is over 12 and within 6 of blue, for example (30, 30, 33). Any
            // other pixel belongs to neither and ends the current run.
            if (c.blue() - c.red() > 10) {
                fill = Fill::cyan;
            } else if (c.red() > 12 && std::abs(c.red() - c.blue()) < 6) {
                fill = Fill::grey;
            }
            // A sample extends the last run only if it has the same fill and directly follows that
            // run's bottom sample. A single unfilled sample therefore splits two rows.
            if (fill && !runs.empty() && runs.back().fill == *fill && runs.back().bottom >= y - 0.5) {
                runs.back().bottom = y;
            } else if (fill) {
                runs.push_back({*fill, y, y});
            }
        }
        // Runs under 6 points tall are dropped, so only whole rows are counted.
        std::erase_if(runs, [](const Run& run) { return run.bottom - run.top < 6; });
        return runs;
    }
};

// Only the id, title and tint vary between events. The time texts are fixed.
CalendarEventItem event(const char* id, const char* title, IslandRGBColor tint) {
    return {id, title, "09:00 - 10:00", "1 小时后", tint};
}

std::vector<std::string> titles(const std::vector<ScheduleReminderItem>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) {
        result.push_back(item.title);
    }
    return result;
}

TEST_F(SchedulePageTest, EventsComeFirstTheListStopsAt82AndScrollsToTheLastToDo) {
    store->setCalendarEvents({event("a", "产品评审", {1, 0, 0}), event("b", "一对一", {0, 0, 1})});
    schedule().addScheduleTask("给猫买粮", "今日"); // three to-dos with the two defaults
    ASSERT_EQ(store->scheduleItems().size(), 3U);

    // runs[0] is the field's row, so the list starts at runs[1].
    auto runs = rows(paint());
    ASSERT_GE(runs.size(), 4U);
    EXPECT_EQ(runs[0].fill, Fill::grey) << "the field's row";
    EXPECT_EQ(runs[1].fill, Fill::cyan);
    EXPECT_EQ(runs[2].fill, Fill::cyan);
    EXPECT_EQ(runs[3].fill, Fill::grey) << "the to-dos follow the events";
    const double listTop = runs[1].top;
    // The extra half point allows for the half-point sampling step.
    EXPECT_LE(runs.back().bottom - listTop, 82.5);
    EXPECT_GT(runs.back().bottom - listTop, 78) << "the list takes its full 82 when its rows need more";

    // The wheel over the list runs it to its end: the last to-do sits on the list's bottom edge.
    ASSERT_TRUE(view->scrollList(QPointF(60, listTop + 20) * scale, 500));
    EXPECT_FALSE(view->scrollList(QPointF(60, 10) * scale, 10)) << "the header does not scroll";
    runs = rows(paint());
    ASSERT_GE(runs.size(), 3U);
    EXPECT_EQ(runs.back().fill, Fill::grey);
    EXPECT_EQ(runs[runs.size() - 2].fill, Fill::grey);
    // The bottom of the last row must be within 2 points of the list's bottom edge.
    EXPECT_NEAR(runs.back().bottom, listTop + 82, 2);

    // Its check, at the row's leading end, completes the last to-do.
    const QPointF check(35, (runs.back().top + runs.back().bottom) / 2);
    tap(check);
    EXPECT_TRUE(store->scheduleItems().back().isCompleted);
    EXPECT_EQ(store->scheduleItems().back().title, "整理桌面文件并 AirDrop 归档");
}

TEST_F(SchedulePageTest, ACompletedToDoShowsTheGreenCheckAndItsCheckReopensIt) {
    schedule().toggleScheduleTask(store->scheduleItems().front().id);
    // Counts samples within 24 of the app's green in a 14 by 14 point box around the centre, 29 ×
    // 29 = 841 samples in all.
    const auto greenAround = [&](const QImage& image, QPointF centre) {
        int green = 0;
        for (double y = centre.y() - 7; y <= centre.y() + 7; y += 0.5) {
            for (double x = centre.x() - 7; x <= centre.x() + 7; x += 0.5) {
                green += test::near(test::pixelAt(image, x, y), colors::appleGreen(), 24) ? 1 : 0;
            }
        }
        return green;
    };
    const auto runs = rows(paint());
    ASSERT_GE(runs.size(), 3U);
    const QPointF first(35, (runs[1].top + runs[1].bottom) / 2);
    const QPointF second(35, (runs[2].top + runs[2].bottom) / 2);
    const QImage done = paint();
    // More than 40 green samples means a filled check rather than stray antialiasing.
    EXPECT_GT(greenAround(done, first), 40);
    EXPECT_EQ(greenAround(done, second), 0) << "an open to-do shows the plain circle";
    // The title is dimmed: no pure-white text on the completed row.
    bool whiteText = false;
    // The scan stops at the first light pixel. A lightness above 200 counts as pure-white text.
    for (double x = 50; x < 200 && !whiteText; x += 0.5) {
        for (double y = runs[1].top + 4; y < runs[1].bottom - 4; y += 0.5) {
            whiteText = whiteText || test::pixelAt(done, x, y).lightness() > 200;
        }
    }
    EXPECT_FALSE(whiteText);

    tap(first);
    EXPECT_FALSE(store->scheduleItems().front().isCompleted);
    EXPECT_EQ(greenAround(paint(), first), 0);
}

TEST_F(SchedulePageTest, ReturnAndAddFollowTheirTrimmingRules) {
    enum class Key { returnKey, addButton };
    struct Case {
        const char* name;
        QString draft;
        Key key;
        std::optional<std::string> added; // the new first to-do, if any
        QString draftAfter;
    };
    const Case cases[] = {
        {"Return trims spaces", QStringLiteral("  买牛奶 "), Key::returnKey, "买牛奶", {}},
        {"Return trims tabs and line breaks", QStringLiteral("\t写周报\n"), Key::returnKey, "写周报", {}},
        {"Return keeps a blank draft", QStringLiteral("   "), Key::returnKey, std::nullopt,
         QStringLiteral("   ")},
        {"Return on nothing", QString(), Key::returnKey, std::nullopt, QString()},
        {"添加 empties a blank draft", QStringLiteral("   "), Key::addButton, std::nullopt, QString()},
        {"添加 passes the draft on", QStringLiteral(" 订机票 "), Key::addButton, "订机票", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh view, so no draft or focus carries over from the previous case.
        view = std::make_unique<IslandExpandedPagesView>(*store, frames);
        const auto before = store->scheduleItems();
        view->setNewTaskDraft(c.draft);
        // The view is painted first so that the field's frame and the tap targets exist before the
        // key or the tap.
        paint();
        if (c.key == Key::returnKey) {
            view->submitNewTask();
        } else {
            const QRectF field = fieldFrame();
            // Aims 14 points right of the field's trailing edge, at the field's vertical middle,
            // where the add button is tapped.
            tap(QPointF(field.right() + 8 + 6, field.center().y()));
        }
        EXPECT_EQ(view->newTaskDraft(), c.draftAfter);
        if (c.added) {
            ASSERT_EQ(store->scheduleItems().size(), before.size() + 1);
            EXPECT_EQ(store->scheduleItems().front().title, *c.added);
            EXPECT_EQ(store->scheduleItems().front().timeLabel, "今日");
            EXPECT_FALSE(store->scheduleItems().front().isCompleted);
        } else {
            // Titles are compared rather than counts, so a reordered or renamed list would also
            // fail.
            EXPECT_EQ(titles(store->scheduleItems()), titles(before));
        }
    }
}

TEST_F(SchedulePageTest, TappingTheFieldFocusesItAndEveryChangeIsReported) {
    std::vector<bool> reported;
    view->onTaskFieldFocusChanged() = [&](bool focused) { reported.push_back(focused); };
    paint();
    EXPECT_FALSE(view->isTaskFieldFocused());
    tap(fieldFrame().center());
    EXPECT_TRUE(view->isTaskFieldFocused());
    view->setTaskFieldFocused(true);
    view->setTaskFieldFocused(false);
    // The tap already focused the field, so the repeated true reports nothing: only changes are
    // reported.
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));

    // Another page takes the field away: nothing for a window to host.
    store->setSelectedTab(ExpandedTab::timer);
    // Settling lets the tab switch finish before the page is painted.
    settle();
    paint();
    EXPECT_FALSE(view->taskField());
}

TEST_F(SchedulePageTest, TheSyncPillAsksForTheCalendarAndItsEventsJoinTheList) {
    // Reads are refused first, so the store starts unauthorized and the pill is shown.
    platform.calendar.readable = false;
    platform.calendar.answerReads();
    ASSERT_FALSE(store->isCalendarAuthorized());
    paint();
    // The pill stands at the header's trailing end, on the title's line.
    const QPointF pill(card.width() - 18 - 6, 16 + 11);
    ASSERT_NE(hits.tapTargetAt(pill), nullptr);
    const auto windowsBefore = platform.calendar.windows().size();
    tap(pill);
    EXPECT_EQ(platform.calendar.windows().size(), windowsBefore + 1) << "the pill starts a read";

    platform.calendar.readable = true;
    const Date now = platform.scheduler.now();
    // The event starts 600 seconds from the scheduler's now and ends 1200 seconds from it.
    platform.calendar.events = {{"e", "站会", Date{now.secondsSinceReference + 600},
                                 Date{now.secondsSinceReference + 1200}, false, IslandRGBColor{1, 0, 0}}};
    platform.calendar.answerReads();
    ASSERT_TRUE(store->isCalendarAuthorized());
    const auto runs = rows(paint());
    ASSERT_GE(runs.size(), 2U);
    EXPECT_EQ(runs[1].fill, Fill::cyan) << "the event heads the list";
}

} // namespace
} // namespace quillmere
