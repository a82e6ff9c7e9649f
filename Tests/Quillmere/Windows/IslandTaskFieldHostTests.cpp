#include "../Views/ExpandedCardFixture.hpp"
#include "Quillmere/Windows/IslandTaskFieldHost.hpp"

#include <QLineEdit>
#include <QWindow>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

class TaskFieldHostTest : public test::ExpandedCardFixture {
public:
    // A frame of the card as the panel draws it: on nothing (a translucent card stays
    // translucent), at two device pixels per point.
    QImage panelFrame() {
        QImage image(static_cast<int>(card.width() * scale), static_cast<int>(card.height() * scale),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        hits.beginFrame(painter);
        PaintContext context{painter, &hits, scale};
        view->paint(context, card);
        painter.end();
        return image;
    }
};

TEST_F(TaskFieldHostTest, TheFieldShowsTheCardsOwnMaterialUnderIt) {
    for (const MaterialTheme theme : {MaterialTheme::liquidGlass, MaterialTheme::pitchBlack}) {
        SCOPED_TRACE(static_cast<int>(theme));
        IslandSettings settings = store->settings();
        settings.materialTheme = theme;
        store->setSettings(settings);
        openPage(ExpandedTab::schedule);
        QWindow panel;
        IslandTaskFieldHost host(
            panel, [this] { return view.get(); }, [](bool) {}, [] {});
        const QImage frame = panelFrame();
        const auto field = view->taskField();
        ASSERT_TRUE(field);
        host.takeBackdrop(frame, scale);
        host.follow();

        QLineEdit& edit = host.lineEdit();
        const QImage shown = edit.grab().toImage();
        // The field's right end, past the placeholder's text.
        const QPoint inField(shown.width() - 3, shown.height() / 2);
        const QColor drawn = shown.pixelColor(inField);
        const QColor under = frame.pixelColor(
            static_cast<int>((edit.x() + inField.x() * edit.width() / double(shown.width())) * scale),
            static_cast<int>((edit.y() + inField.y() * edit.height() / double(shown.height())) * scale));
        EXPECT_NEAR(drawn.alpha(), under.alpha(), 3);
        EXPECT_NEAR(drawn.red(), under.red(), 6);
        EXPECT_NEAR(drawn.green(), under.green(), 6);
        EXPECT_NEAR(drawn.blue(), under.blue(), 6);
    }
}

} // namespace
} // namespace quillmere
