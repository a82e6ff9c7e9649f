/*
 * Tests the expanded card's utility pages: the page dots, the pin and console buttons, the timer
 * rows and buttons, the lap chips, the control-center tiles, the telemetry texts, the shelf and
 * the root view that hosts the card. Each fixture test first sets the card frame for its tab and
 * opens the page, then paints, because taps and lookups go through the hit targets that the last
 * paint registered. A tap changes the store, and the test then settles the animations and paints
 * again before reading pixels or targets. Pure formatting rules, such as lap labels and telemetry
 * texts, are called directly on IslandExpandedPagesView's static helpers.
 */
#include "ExpandedCardFixture.hpp"
#include "Quillmere/Services/DropShelfService.hpp"
#include "Quillmere/Views/DynamicIslandRootView.hpp"
#include "Quillmere/Views/IslandGlassControls.hpp"
#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/Kit/Typography.hpp"

#include <QApplication>
#include <QMenu>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

// The card's frame at the origin: 432 × 214 for the utility pages, 396 × 162 for the timer.
const QRectF utilityCard(0, 0, 432, 214);
const QRectF timerCard(0, 0, 396, 162);

// The constructor runs connectSpeakers and then starts the store, so every test begins with a
// started store.
class ExpandedPagesTest : public test::ExpandedCardFixture {
public:
    ExpandedPagesTest() {
        connectSpeakers();
        store->start();
    }

    // card is set before openPage, so pillsAlong scans the width of the frame that belongs to this
    // tab.
    void open(ExpandedTab tab) {
        card = tab == ExpandedTab::timer ? timerCard : utilityCard;
        openPage(tab);
    }
    // The pills crossed by a horizontal line, left to right: tap targets that install no tooltip
    // (circle buttons always install one).
    std::vector<QPointF> pillsAlong(double y) const {
        std::vector<QPointF> points;
        const void* last = nullptr;
        // Samples every half point. A pill is found at its first sampled column.
        for (double x = 0.5; x < card.width(); x += 0.5) {
            const void* owner = hits.tapTargetAt({x, y});
            // A new pill is a sample whose owner differs from the previous sample's and has no
            // tooltip. An owner broken up by a sample with no owner is counted again.
            if (owner != nullptr && owner != last && !hits.tooltipAt({x, y})) {
                // 3 points past the pill's first sampled edge, so the tap lands inside it rather
                // than on its border.
                points.emplace_back(x + 3, y);
            }
            last = owner;
        }
        return points;
    }
};

// In the timer card: the mode row's centre line, and the presets' when the mode row is shown.
constexpr double modeRowY = 30;
constexpr double presetsY = 118;

// The order starts away from media, where the card opens, so every tap moves to a different page.
TEST_F(ExpandedPagesTest, PageDotsSelectTheirPageAndTheLongDotSlidesThere) {
    open(ExpandedTab::media);
    paint();
    const ExpandedTab order[] = {ExpandedTab::timer, ExpandedTab::schedule, ExpandedTab::shelf,
                                 ExpandedTab::controlCenter, ExpandedTab::media};
    for (const ExpandedTab tab : order) {
        SCOPED_TRACE(IslandExpandedPagesView::pageTitle(tab).toStdString());
        const auto dot = pointWithTooltip(IslandExpandedPagesView::pageTitle(tab));
        ASSERT_TRUE(dot);
        tap(*dot);
        EXPECT_EQ(store->selectedTab(), tab);
        paint();
        // Right after the tap, frames still ticks. The settle that follows brings the dot and the
        // pages to rest before the geometry is checked.
        EXPECT_TRUE(frames.isTicking()) << "the dot slides and the pages cross-fade";
        settle();
        paint();
        // Five dots, 18 + 4 × 6 wide with gaps of 5, centred in the bar (18 … 414 across,
        // 188 … 204 down: it ends 10 above the card's bottom), each 4 below its 13-high label's top.
        const auto index = static_cast<double>(
            std::find(allCases<ExpandedTab>().begin(), allCases<ExpandedTab>().end(), tab) -
            allCases<ExpandedTab>().begin());
        // The dots span 18 + 24 + 4 × 5 = 62, centred on 216, so they start at 185. Each short dot
        // before the long one adds 6 + 5 = 11. The label is centred in 188…204, so its top is
        // 189.5, and 189.5 + 4 = 193.5. The index comes from allCases, not from this loop's order.
        const QRectF expected(185 + 11 * index, 193.5, 18, 5);
        EXPECT_NEAR(view->pageDotFrame().left(), expected.left(), 0.05);
        EXPECT_NEAR(view->pageDotFrame().top(), expected.top(), 0.05);
        EXPECT_NEAR(view->pageDotFrame().width(), 18, 0.05);
        EXPECT_NEAR(view->pageDotFrame().height(), 5, 0.05);
    }
}

TEST_F(ExpandedPagesTest, PinAndConsoleButtonsReachTheStore) {
    open(ExpandedTab::controlCenter);
    paint();
    const auto pin = pointWithTooltip(QStringLiteral("固定展开状态"));
    ASSERT_TRUE(pin);
    tap(*pin);
    EXPECT_TRUE(store->isPinnedExpanded());
    paint();
    ASSERT_TRUE(pointWithTooltip(QStringLiteral("取消固定")));

    bool openedClosed = false;
    // The callback records whether the card had already closed when the manager was asked for.
    store->onOpenManagerRequested = [&] { openedClosed = !store->isExpanded(); };
    const auto console = pointWithTooltip(QStringLiteral("打开控制管理中心"));
    ASSERT_TRUE(console);
    tap(*console);
    EXPECT_TRUE(openedClosed) << "the card closes before the console opens";
    EXPECT_FALSE(store->isPinnedExpanded());
}

TEST_F(ExpandedPagesTest, TimerRowsFollowTheCountdownState) {
    struct Case {
        const char* name;
        // Each case brings the timer to its state through the real buttons or the service, after
        // the page is open.
        std::function<void(ExpandedPagesTest&)> setUp;
        std::size_t modePills;
        std::size_t presetPills; // the four presets, and "+1 分" while paused
        const char* playHelp;
    };
    const Case cases[] = {
        {"no countdown", [](ExpandedPagesTest&) {}, 2, 4, "开始/继续计时"},
        {"running", [](ExpandedPagesTest& t) { t.store->timerService().startCountdown(300, "Tea"); }, 0, 0,
         "暂停计时"},
        {"paused",
         [](ExpandedPagesTest& t) {
             t.store->timerService().startCountdown(300, "Tea");
             t.store->timerService().togglePauseResume();
         },
         2, 5, "开始/继续计时"},
        {"stopwatch mode while a countdown runs",
         [](ExpandedPagesTest& t) {
             // The mode pill can only be found from the targets of a paint, so one paint comes
             // before the tap.
             t.paint();
             t.tap(t.pillsAlong(modeRowY).at(1));
             ASSERT_TRUE(t.view->showsStopwatchMode());
             t.store->timerService().startCountdown(300, "Tea");
         },
         0, 0, "暂停计时"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset clears the countdown the previous case left behind, before the page is opened
        // again.
        store->timerService().reset();
        open(ExpandedTab::timer);
        c.setUp(*this);
        // The rows are read only after the animations have settled.
        settle();
        paint();
        EXPECT_EQ(pillsAlong(modeRowY).size(), c.modePills);
        EXPECT_EQ(pillsAlong(presetsY).size(), c.presetPills);
        EXPECT_TRUE(pointWithTooltip(QString::fromUtf8(c.playHelp)));
    }
}

TEST_F(ExpandedPagesTest, TimerButtonsStartPresetsExtendAndCancel) {
    const std::int64_t presets[] = {1, 5, 15, 25};
    for (std::size_t i = 0; i < std::size(presets); ++i) {
        SCOPED_TRACE(presets[i]);
        store->timerService().reset();
        open(ExpandedTab::timer);
        paint();
        // Preset pill i starts a countdown of presets[i] minutes, so 25 gives 1500 seconds for
        // both the total and the remaining time.
        tap(pillsAlong(presetsY).at(i));
        EXPECT_EQ(store->timer(), TimerSnapshot::make(true, true, presets[i] * 60, presets[i] * 60,
                                                      std::to_string(presets[i]) + " 分钟专注"));
    }

    // The loop left the 25-minute countdown running. Pausing it brings in "+1 分" as the fifth
    // pill, at index 4.
    store->timerService().togglePauseResume();
    paint();
    tap(pillsAlong(presetsY).at(4)); // "+1 分"
    // Paused at 1500 seconds, so one extra minute gives 1560.
    EXPECT_EQ(store->timer().remainingSeconds, 25 * 60 + 60);
    tap(*pointWithTooltip(QStringLiteral("取消计时")));
    EXPECT_FALSE(store->timer().isActive);

    // Without a countdown the play button starts the 25-minute one and closes the card.
    paint();
    tap(*pointWithTooltip(QStringLiteral("开始/继续计时")));
    EXPECT_EQ(store->timer(), TimerSnapshot::make(true, true, 1500, 1500, "25 分钟专注"));
    EXPECT_FALSE(store->isExpanded());
}

TEST_F(ExpandedPagesTest, LapChipsCountDownFromTheNewestAlsoAfterAFifthLap) {
    open(ExpandedTab::timer);
    paint();
    tap(pillsAlong(modeRowY).at(1));
    EXPECT_TRUE(view->showsStopwatchMode());
    TimerService& timers = store->timerService();
    // Starts the stopwatch. Laps are read back from store->stopwatch().
    timers.toggleStopwatch();
    for (int lap = 1; lap <= 4; ++lap) {
        // A hair past each second, so the tenth tick of the second has run.
        platform.scheduler.advance(1.001);
        timers.lapStopwatch();
    }
    // The times are cumulative and the newest lap comes first.
    EXPECT_EQ(IslandExpandedPagesView::lapLabels(store->stopwatch()).front(),
              QStringLiteral("计次4 00:04.00"));
    // The fifth lap through the flag button, left of the digits in the stopwatch row.
    platform.scheduler.advance(1.001);
    paint();
    // The flag button's point, fixed in the timer card's coordinates.
    tap({97, 74.6});
    const std::vector<QString> expected{QStringLiteral("计次4 00:05.00"), QStringLiteral("计次3 00:04.00"),
                                        QStringLiteral("计次2 00:03.00"), QStringLiteral("计次1 00:02.00")};
    // After five laps, four labels are shown and numbered 4 down to 1 from the newest, so the
    // 5-second lap carries number 4.
    EXPECT_EQ(IslandExpandedPagesView::lapLabels(store->stopwatch()), expected);
    // A negative lap value is expected to show as zero.
    EXPECT_EQ(IslandExpandedPagesView::lapLabels(StopwatchSnapshot::make(true, false, 1, {-2.5})),
              std::vector<QString>{QStringLiteral("计次1 00:00.00")});
}

TEST_F(ExpandedPagesTest, TilesActOnTheStoreAndTakeTheirActiveLook) {
    // Six equal tiles over 396 points with gaps of 7, 78 high under the card's top inset.
    const auto tileCentre = [](std::size_t i) {
        // Five gaps of 7 leave 361 points, so each tile is 361 / 6 ≈ 60.17 wide. Tile 0 is centred
        // at 18 + 30.08 ≈ 48.08, and each later tile adds 67.17.
        return QPointF(18 + static_cast<double>(i) * (361.0 / 6 + 7) + 361.0 / 12, 55);
    };
    std::vector<std::string> events;
    // Records "closed" each time the store reports that the card is no longer expanded.
    QObject::connect(store.get(), &IslandStore::changed, [&](StoreField field) {
        if (field == StoreField::isExpanded && !store->isExpanded()) {
            events.push_back("closed");
        }
    });
    // Cleared so the two desktop-action cases can compare the full list.
    platform.desktopTools.actions.clear();
    struct Case {
        const char* name;
        std::function<bool(ExpandedPagesTest&)> done;
        bool tinted;
    };
    const Case cases[] = {
        {"keep awake",
         [](ExpandedPagesTest& t) {
             return t.store->isCaffeinated() && t.platform.keepAwake.held.size() == 1;
         },
         true},
        {"mute", [](ExpandedPagesTest& t) { return t.store->isMuted(); }, true},
        {"focus", [](ExpandedPagesTest& t) { return t.store->isFocusModeOn(); }, true},
        {"recording", [](ExpandedPagesTest& t) { return t.store->recording().isActive; }, true},
        {"appearance",
         [](ExpandedPagesTest& t) {
             return t.platform.desktopTools.actions == std::vector<std::string>{"dark mode"};
         },
         false},
        {"screenshot",
         [](ExpandedPagesTest& t) {
             // The actions accumulate across cases, so the screenshot follows the earlier "dark
             // mode".
             return t.platform.desktopTools.actions == std::vector<std::string>{"dark mode", "screenshot"};
         },
         false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        open(ExpandedTab::controlCenter);
        paint();
        // Cleared on each pass, so only the last case's events, the screenshot's, reach the final
        // check.
        events.clear();
        tap(tileCentre(i));
        // Pushed after tap returns, so a "closed" ahead of it means the card closed during the
        // tap.
        events.push_back("tapped");
        EXPECT_TRUE(cases[i].done(*this));
        settle();
        // Below the tile's symbol and title: the fill alone.
        const QColor fill = test::pixelAt(paint(), tileCentre(i).x(), 88);
        // A grey fill has nearly equal channels. A spread above 15 marks the tinted, active look.
        const int spread = std::max({fill.red(), fill.green(), fill.blue()}) -
                           std::min({fill.red(), fill.green(), fill.blue()});
        EXPECT_EQ(spread > 15, cases[i].tinted) << fill.name().toStdString();
    }
    // The screenshot tile closed the card before asking for the capture.
    EXPECT_EQ(events, (std::vector<std::string>{"closed", "tapped"}));
    EXPECT_FALSE(store->isExpanded());
}

// The cases expect 0.125 to round to 13%, 0.004 to 0%, a NaN to read as 0 and 12.34 MB to show as
// 12.3. The rate stays "0 B/s" because no traffic field is set.
TEST(ExpandedPagesTelemetry, StatusRowRoundsHalvesAwayFromZero) {
    struct Case {
        double cpu, memory, footprintMB;
        std::array<const char*, 4> texts;
    };
    const Case cases[] = {
        {0, 0, 0, {"CPU 0%", "内存 0%", "0 B/s", "0.0 MB"}},
        {0.125, 0.5, 12.34, {"CPU 13%", "内存 50%", "0 B/s", "12.3 MB"}},
        {0.124, 0.004, 7, {"CPU 12%", "内存 0%", "0 B/s", "7.0 MB"}},
        {std::nan(""), 1, std::nan(""), {"CPU 0%", "内存 100%", "0 B/s", "0.0 MB"}},
    };
    for (const Case& c : cases) {
        SystemTelemetrySnapshot telemetry;
        telemetry.cpuUsageRatio = c.cpu;
        telemetry.memoryUsageRatio = c.memory;
        telemetry.appMemoryFootprintMB = c.footprintMB;
        const auto texts = IslandExpandedPagesView::telemetryTexts(telemetry);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(texts[i], QString::fromUtf8(c.texts[i])) << c.cpu;
        }
    }
}

TEST_F(ExpandedPagesTest, ShelfHeaderPillsAndPlaceholderFollowTheItems) {
    struct Case {
        int files;
        const char* header;
        std::size_t pills; // "添加文件", and "清空" while there is something to clear
        bool placeholder;
    };
    const Case cases[] = {
        {0, "拖拽文件到屏幕顶部即可磁吸暂存", 1, true},
        {3, "已暂存 3 项 · 可直接拖出或发送到手机", 2, false},
    };
    // The header row is as high as its pills, under the card's top inset of 16; its text starts
    // at the page's edge, 18 in.
    const IslandPillButton addPill(
        frames, {.title = QStringLiteral("添加文件"), .systemName = SymbolName("plus"), .fontSize = 10.5});
    // The row's vertical centre, for example 16 + 10 = 26 if the pill were 20 high.
    const double shelfHeaderY = 16 + addPill.idealSize().height() / 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        // Emptied before each case so the file count matches c.files.
        store->dropShelfService().clearAll();
        for (int i = 0; i < c.files; ++i) {
            store->dropShelfService().addFileURLs({"file:///tmp/report-" + std::to_string(i) + ".pdf"});
        }
        open(ExpandedTab::shelf);
        settle();
        const QImage picture = paint();
        EXPECT_EQ(pillsAlong(shelfHeaderY).size(), c.pills);
        EXPECT_EQ(pointWithTooltip(QStringLiteral("在文件管理器中显示")).has_value(), !c.placeholder);
        // The header text, drawn alone at its size, matches the page's header pixel for pixel
        // over the span the shorter of the two texts covers.
        const QString header = QString::fromUtf8(c.header);
        const TextStyle headerStyle{.size = 11, .weight = FontWeight::medium};
        // A reference drawn at the same card size on black, using the header's style and colour.
        const QImage expected = test::render(
            static_cast<int>(card.width()), static_cast<int>(card.height()), [&](QPainter& painter) {
                painter.fillRect(card, Qt::black);
                typography::draw(painter, header, headerStyle, QRectF(18, shelfHeaderY - 10, 300, 20),
                                 colors::white(0.76));
            });
        // Pixel coordinates are doubled to match the two-times scale of the paint. Only 150 points
        // are compared, which the shorter header covers.
        const QRect text(18 * 2, static_cast<int>((shelfHeaderY - 10) * 2), 150 * 2, 20 * 2);
        EXPECT_EQ(picture.copy(text), expected.copy(text));
        // Between the second and third cards, the placeholder's panel when there are none.
        EXPECT_EQ(test::pixelAt(picture, 300, 150).red() > 5, c.placeholder);
    }
}

TEST_F(ExpandedPagesTest, ShelfCardsRevealShareAndRemove) {
    store->dropShelfService().addFileURLs({"file:///tmp/notes.txt", "file:///tmp/plan.pdf"});
    store->dropShelfService().addTextSnippet("晚上七点，老地方");
    ASSERT_EQ(store->shelfItems().size(), 3u);
    open(ExpandedTab::shelf);
    settle();
    paint();

    // The first card is the newest item, the text: it copies rather than reveals.
    const auto copy = pointWithTooltip(QStringLiteral("复制文本"));
    ASSERT_TRUE(copy);
    // Tapping copy puts the snippet's text on the clipboard.
    tap(*copy);
    EXPECT_EQ(platform.clipboard.text(), std::optional<std::string>("晚上七点，老地方"));

    const auto reveal = pointWithTooltip(QStringLiteral("在文件管理器中显示"));
    ASSERT_TRUE(reveal);
    tap(*reveal);
    ASSERT_EQ(platform.files.revealed.size(), 1u);
    EXPECT_EQ(platform.files.revealed.front(), store->shelfItems()[1].fileURL()->substr(7));

    // Nothing nearby takes the item: the page leaves a note saying so.
    const auto share = pointWithTooltip(QStringLiteral("发送到手机（KDE Connect）"));
    ASSERT_TRUE(share);
    tap(*share);
    // With no targets, nothing is shared and a status note is set instead.
    EXPECT_TRUE(platform.files.shared.empty());
    EXPECT_TRUE(store->lastStatusNote().has_value());

    // Two devices in reach: a menu of their names, and only the one chosen gets the item.
    platform.files.targets = {{"phone", "Pixel 7"}, {"tablet_2", "Ana 的平板"}};
    tap(*share);
    EXPECT_TRUE(platform.files.shared.empty()) << "nothing is sent before a device is chosen";
    // The device menu is expected as the active popup widget, with one action per target in order.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "no menu of devices";
    QStringList names;
    for (const QAction* action : menu->actions()) {
        names << action->text();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Pixel 7"), QStringLiteral("Ana 的平板")}));
    // The second action belongs to "tablet_2", so only that id may receive the item.
    menu->actions().at(1)->trigger();
    menu->close();
    ASSERT_EQ(platform.files.shared.size(), 1u);
    EXPECT_EQ(platform.files.shared[0].targetId, "tablet_2");

    const UUID first = store->shelfItems().front().id;
    const auto remove = pointWithTooltip(QStringLiteral("移除"));
    ASSERT_TRUE(remove);
    tap(*remove);
    ASSERT_EQ(store->shelfItems().size(), 2u);
    // The front item's id changes, so the removed item was the one at the front.
    EXPECT_NE(store->shelfItems().front().id, first);
}

TEST_F(ExpandedPagesTest, TheRootViewShowsTheCardWhileExpanded) {
    store->setSelectedTab(ExpandedTab::timer);
    store->setIsExpanded(true);
    // The root view is built after the tab is selected and the card expanded, so it starts with
    // the timer card open.
    DynamicIslandRootView root(*store, frames);
    settle();
    // Spans the whole canvas, so pointWithTooltip searches all of it.
    card = QRectF(0, 0, DynamicIslandRootView::canvasWidth, DynamicIslandRootView::canvasHeight);
    test::render(static_cast<int>(card.width()), static_cast<int>(card.height()), [&](QPainter& painter) {
        // The root view is painted by hand into the fixture's hits, so its targets can be looked
        // up like the fixture view's.
        hits.beginFrame(painter);
        PaintContext context{painter, &hits, 2};
        root.paint(context, card);
    });
    const auto play = pointWithTooltip(QStringLiteral("开始/继续计时"));
    ASSERT_TRUE(play);
    // The timer's play button must lie inside the root view's pill frame.
    EXPECT_TRUE(root.pillFrame(card).contains(*play));
}

} // namespace
} // namespace quillmere
