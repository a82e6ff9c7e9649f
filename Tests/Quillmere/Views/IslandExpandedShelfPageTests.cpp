#include "ExpandedCardFixture.hpp"

#include <QGuiApplication>
#include <QMimeData>
#include <QStyleHints>
#include <QUrl>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

class ShelfPageTest : public test::ExpandedCardFixture {
public:
    std::vector<std::unique_ptr<QMimeData>> drags; // what the card asked the host to drag

    ShelfPageTest() {
        store->start();
        openPage(ExpandedTab::shelf);
        view->onStartDrag() = [this](std::unique_ptr<QMimeData> data) { drags.push_back(std::move(data)); };
    }

    // The header's first pill, "添加文件": the leftmost tap target without help in the header.
    std::optional<QPointF> addPill() const {
        for (double y = 16.5; y < 40; y += 1) {
            for (double x = 200.5; x < card.width(); x += 0.5) {
                if (hits.tapTargetAt({x, y}) != nullptr && !hits.tooltipAt({x, y})) {
                    return QPointF(x + 3, y);
                }
            }
        }
        return std::nullopt;
    }
    std::vector<std::string> shelfTitles() const {
        std::vector<std::string> titles;
        for (const ShelfItem& item : store->shelfItems()) {
            titles.push_back(item.title);
        }
        return titles;
    }
};

TEST_F(ShelfPageTest, TheAddPillAsksTheFileChooserAndThePicksLandOnTheShelf) {
    struct Case {
        const char* name;
        bool closeCardFirst;
        std::optional<std::vector<std::string>> picks; // nothing: cancelled
        std::vector<std::string> titles;               // newest first
    };
    const Case cases[] = {
        {"a file and a folder, in the dialog's order",
         false,
         std::vector<std::string>{"file:///tmp/plan.pdf", "file:///home/ana/Projects"},
         {"Projects", "plan.pdf"}},
        {"the card closed before the answer",
         true,
         std::vector<std::string>{"file:///tmp/plan.pdf"},
         {"plan.pdf"}},
        {"cancelled", false, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->dropShelfService().clearAll();
        view = std::make_unique<IslandExpandedPagesView>(*store, frames);
        paint();
        const auto pill = addPill();
        ASSERT_TRUE(pill);
        hits.pointerPressed(*pill);
        hits.pointerReleased(*pill);
        ASSERT_TRUE(platform.fileChooser.isOpen());
        EXPECT_EQ(platform.fileChooser.acceptLabels.back(), "暂存至灵动岛");
        if (c.closeCardFirst) {
            view.reset();
            hits.clear();
        }
        if (c.picks) {
            platform.fileChooser.choose(*c.picks);
        } else {
            platform.fileChooser.cancel();
        }
        EXPECT_EQ(shelfTitles(), c.titles);
    }
}

TEST_F(ShelfPageTest, DragDataCarriesTheFileURLOrElseTheText) {
    struct Case {
        std::optional<std::string> url;
        std::optional<std::string> text;
        std::optional<QString> localFile; // what a file manager receives
        QString plainText;
    };
    const Case cases[] = {
        {"file:///tmp/My%20Notes.md", std::nullopt, QStringLiteral("/tmp/My Notes.md"), QString()},
        {std::nullopt, "晚上七点，老地方", std::nullopt, QStringLiteral("晚上七点，老地方")},
        {std::nullopt, std::nullopt, std::nullopt, QStringLiteral("标题")}, // no text: the title
        {"not a url", std::nullopt, std::nullopt, QStringLiteral("标题")},  // unparsable: as a text item
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plainText.toStdString());
        ShelfItem item;
        item.title = "标题";
        item.fileURLString = c.url;
        item.textContent = c.text;
        const auto data = IslandExpandedPagesView::shelfDragData(item);
        ASSERT_EQ(data->hasUrls(), c.localFile.has_value());
        if (c.localFile) {
            ASSERT_EQ(data->urls().size(), 1);
            EXPECT_EQ(data->urls().front().toLocalFile(), *c.localFile);
            EXPECT_FALSE(data->hasFormat(QStringLiteral("text/plain")))
                << "a file manager would take the path's text";
        } else {
            EXPECT_EQ(data->text(), c.plainText);
        }
    }
}

TEST_F(ShelfPageTest, DraggingACardPastTheDragDistanceAsksForOneDragPerPress) {
    store->dropShelfService().addFileURLs({"file:///tmp/My%20Notes.md"});
    store->dropShelfService().addTextSnippet("晚上七点，老地方");
    paint();
    const double distance = QGuiApplication::styleHints()->startDragDistance();
    struct Case {
        const char* button; // the card's second button, found by its help
        bool isFile;
    };
    const Case cases[] = {{"复制文本", false}, {"在文件管理器中显示", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        drags.clear();
        const auto help = pointWithTooltip(QString::fromUtf8(c.button));
        ASSERT_TRUE(help);
        const QPointF button = *help + QPointF(2, 2); // inside the button's corner
        // The card's title, above its buttons.
        const QPointF body = button - QPointF(0, 32);
        ASSERT_NE(hits.tapTargetAt(body), nullptr);
        ASSERT_FALSE(hits.tooltipAt(body));

        hits.pointerPressed(body);
        hits.pointerMoved(body + QPointF(distance - 1, 0));
        EXPECT_TRUE(drags.empty()) << "still a click";
        hits.pointerMoved(body + QPointF(distance + 1, 0));
        hits.pointerMoved(body + QPointF(distance + 40, 3));
        ASSERT_EQ(drags.size(), 1u);
        EXPECT_EQ(drags.front()->hasUrls(), c.isFile);
        EXPECT_EQ(drags.front()->hasFormat(QStringLiteral("text/plain")), !c.isFile);
        hits.pointerReleased(body + QPointF(distance + 40, 3));
        EXPECT_EQ(store->shelfItems().size(), 2u) << "a drag out keeps the item";

        // The next press starts afresh.
        hits.pointerPressed(body);
        hits.pointerMoved(body + QPointF(0, distance + 1));
        EXPECT_EQ(drags.size(), 2u);
        hits.pointerReleased(body);

        // A press on a button stays the button's.
        hits.pointerPressed(button);
        hits.pointerMoved(button + QPointF(distance + 40, 0));
        hits.pointerReleased(button + QPointF(distance + 40, 0));
        EXPECT_EQ(drags.size(), 2u);
    }
}

// ---- the row of cards scrolls sideways ---------------------------------------------------------

// Twelve items, the most the shelf keeps: far more than the page's 396 points show.
class ShelfRowTest : public ShelfPageTest {
public:
    static constexpr double pageLeft = 18;
    static constexpr double pageRight = 414;

    ShelfRowTest() { fill(12); }

    void fill(int count) {
        store->dropShelfService().clearAll();
        for (int i = 0; i < count; ++i) {
            store->dropShelfService().addFileURLs({"file:///tmp/item-" + std::to_string(i) + ".txt"});
        }
    }
    // The cards' ✕ buttons as now painted, left to right: the middle of each. They stay on one
    // line, found once.
    std::vector<QPointF> removeButtons() {
        const auto along = [&](double y) {
            std::vector<QPointF> found;
            for (double x = 0.5; x < card.width(); x += 1) {
                if (hits.tooltipAt({x, y}) != QStringLiteral("移除")) {
                    continue;
                }
                double right = x;
                while (hits.tooltipAt({right + 1, y}) == QStringLiteral("移除")) {
                    right += 1;
                }
                found.emplace_back((x + right) / 2, y);
                x = right;
            }
            return found;
        };
        if (!buttonsY) {
            for (double y = 0.5; y < card.height() && !buttonsY; y += 1) {
                if (!along(y).empty()) {
                    buttonsY = y + 3;
                }
            }
        }
        return buttonsY ? along(*buttonsY) : std::vector<QPointF>{};
    }
    std::optional<double> buttonsY;
    // A point on the middle of the row, in the title line of the cards.
    double rowY() {
        const auto buttons = removeButtons();
        return buttons.empty() ? 0 : buttons.front().y() + 30;
    }
    bool inkAt(const QImage& picture, double x, double y) const {
        return test::pixelAt(picture, x, y).red() > 5;
    }
};

TEST_F(ShelfRowTest, EveryOneOfTwelveCardsCanBeReachedAndRemovedByWheelTouchpadOrDrag) {
    struct Way {
        const char* name;
        QPointF delta; // one turn towards the end of the row
        bool precise;
        bool drag;
    };
    const Way ways[] = {
        {"a plain wheel turned down", {0, -1}, false, false},
        {"a sideways wheel", {-1, 0}, false, false},
        {"a touchpad swiped left", {-90, 4}, true, false},
        {"a drag along the row", {}, false, true},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        fill(12);
        view = std::make_unique<IslandExpandedPagesView>(*store, frames);
        paint();
        const double y = rowY();
        ASSERT_GT(y, 0);
        for (int left = 12; left > 0; --left) {
            // To the row's end, where its oldest item's card shows: enough turns for the
            // longest row (1322 points) from either way.
            for (int turn = 0; turn < 16; ++turn) {
                if (way.drag) {
                    hits.pointerPressed({pageRight - 10, y});
                    hits.pointerMoved({pageRight - 60, y + 2});
                    hits.pointerMoved({pageRight - 300, y + 4});
                    hits.pointerReleased({pageRight - 300, y + 4});
                } else {
                    // Once the rest fits there is nothing to scroll and the turn is not taken.
                    static_cast<void>(view->wheel(QPointF(200, y) * scale, way.delta, way.precise));
                }
                paint();
            }
            const auto buttons = removeButtons();
            ASSERT_FALSE(buttons.empty());
            const std::string oldest = store->shelfItems().back().title;
            tap(buttons.back());
            ASSERT_EQ(store->shelfItems().size(), static_cast<std::size_t>(left - 1));
            for (const ShelfItem& item : store->shelfItems()) {
                EXPECT_NE(item.title, oldest);
            }
            paint();
        }
        EXPECT_TRUE(drags.empty()) << "scrolling pulled no card out";
    }
}

TEST_F(ShelfRowTest, TheEndCardsShowWholeAndTheRowKeepsTheWheelFromThePageGestures) {
    QImage picture = paint();
    const double y = rowY();
    ASSERT_GT(y, 0);
    // At the start: the first card from the page's edge, a gap after its 134 points.
    EXPECT_TRUE(inkAt(picture, pageLeft + 2, y));
    EXPECT_FALSE(inkAt(picture, pageLeft + 134 + 5, y));

    // Turned back at the start, the row still keeps the turn: the page does not flip.
    EXPECT_TRUE(view->wheel(QPointF(200, y) * scale, {1, 0}, false));
    // Over the header nothing scrolls; the page's gestures take it.
    EXPECT_FALSE(view->wheel(QPointF(200, 20) * scale, {1, 0}, false));

    for (int turn = 0; turn < 20; ++turn) {
        ASSERT_TRUE(view->wheel(QPointF(200, y) * scale, {-1, 0}, false));
    }
    picture = paint();
    // At the end: the last card flush with the page's right edge, the gap before it.
    EXPECT_TRUE(inkAt(picture, pageRight - 2, y));
    EXPECT_FALSE(inkAt(picture, pageRight - 134 - 5, y));
    EXPECT_TRUE(inkAt(picture, pageRight - 134 - 12, y));
    EXPECT_TRUE(view->wheel(QPointF(200, y) * scale, {-1, 0}, false)) << "kept at the end as well";

    // A row that fits has nothing to scroll and leaves every turn to the page.
    fill(2);
    paint();
    EXPECT_FALSE(view->wheel(QPointF(100, y) * scale, {-1, 0}, false));
    EXPECT_FALSE(view->wheel(QPointF(100, y) * scale, {0, -1}, false));
}

TEST_F(ShelfRowTest, ASidewaysDragScrollsAndADownwardOnePullsThatCardOut) {
    paint();
    const double y = rowY();
    const double distance = QGuiApplication::styleHints()->startDragDistance();
    // Dragged left by one card and its gap: the second newest item's card comes first.
    const QPointF onFirst(pageLeft + 60, y);
    hits.pointerPressed(onFirst);
    hits.pointerMoved(onFirst - QPointF(distance + 1, 0));
    hits.pointerMoved(onFirst - QPointF(144, 3));
    hits.pointerReleased(onFirst - QPointF(144, 3));
    EXPECT_TRUE(drags.empty());
    paint();
    const auto reveal = pointWithTooltip(QStringLiteral("在文件管理器中显示"));
    ASSERT_TRUE(reveal);
    tap(*reveal);
    ASSERT_EQ(platform.files.revealed.size(), 1u);
    EXPECT_EQ(platform.files.revealed.back(), "/tmp/item-10.txt");

    // Pulled down, the card under the pointer goes out.
    hits.pointerPressed(onFirst);
    hits.pointerMoved(onFirst + QPointF(0, distance + 30));
    hits.pointerReleased(onFirst + QPointF(0, distance + 30));
    ASSERT_EQ(drags.size(), 1u);
    ASSERT_EQ(drags.front()->urls().size(), 1);
    EXPECT_EQ(drags.front()->urls().front().toLocalFile(), QStringLiteral("/tmp/item-10.txt"));
}

TEST_F(ShelfRowTest, CardsKeepTheirHeightWhenTheSnippetRowShows) {
    fill(3);
    IslandSettings settings = store->settings();
    settings.enableClipboardWatcher = true;
    store->setSettings(settings);
    platform.clipboard.copyFromElsewhere("复制的一段话");
    store->dismissAlert();
    ASSERT_EQ(store->recentClipboardSnippets().size(), 1u);
    openPage(ExpandedTab::shelf);
    settle();
    const QImage picture = paint();
    // Down the middle of the first card, up and down from its ✕: 108 points of card.
    const auto buttons = removeButtons();
    ASSERT_FALSE(buttons.empty());
    const double x = pageLeft + 67;
    double top = buttons.front().y();
    double bottom = top;
    while (top > 0 && inkAt(picture, x, top - 0.5)) {
        top -= 0.5;
    }
    while (bottom < card.height() && inkAt(picture, x, bottom + 0.5)) {
        bottom += 0.5;
    }
    EXPECT_NEAR(bottom + 0.5 - top, 108, 1);
    // The snippet row is still whole above the page's bar.
    EXPECT_TRUE(pointWithTooltip(QStringLiteral("暂存")).has_value());
    const auto copy = pointWithTooltip(QStringLiteral("复制"));
    ASSERT_TRUE(copy);
    EXPECT_GT(copy->y(), bottom);
}

} // namespace
} // namespace quillmere
