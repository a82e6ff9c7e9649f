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

} // namespace
} // namespace quillmere
