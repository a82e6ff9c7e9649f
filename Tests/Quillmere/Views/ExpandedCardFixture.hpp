#pragma once

#include "PaintProbe.hpp"
#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Platform/Simulated/SimulatedPlatform.hpp"
#include "Quillmere/Views/IslandExpandedPagesView.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace quillmere::test {

// The expanded card alone over a simulated platform: its store, the frame clock on the manual
// scheduler, and the card painted at 2 pixels per point on the island's black, leaving the
// frame's hit regions to tap.
class ExpandedCardFixture : public ::testing::Test {
public:
    static constexpr double scale = 2;

    SimulatedPlatform platform;
    std::unique_ptr<IslandStore> store = platform.makeStore();
    FrameDriver frames{platform.scheduler};
    HitRegions hits;
    std::unique_ptr<IslandExpandedPagesView> view;
    QRectF card{0, 0, 432, 214}; // the utility pages' card, at the origin

    // Speakers that can be muted, so the mute tile and the volume strip have something to switch.
    // Call before the store starts.
    void connectSpeakers() {
        AudioOutputState speakers;
        speakers.connected = true;
        speakers.device = 1;
        speakers.description = "扬声器";
        speakers.channelVolumes = {0.5f, 0.5f};
        speakers.hasMute = true;
        platform.audioOutput.setState(speakers);
    }
    // The card open on the page, with a fresh view as a window would make on opening.
    void openPage(ExpandedTab tab) {
        store->setSelectedTab(tab);
        store->setIsExpanded(true);
        view = std::make_unique<IslandExpandedPagesView>(*store, frames);
    }
    // Runs the frame clock until every animation has come to rest.
    void settle() {
        for (int i = 0; i < 600 && frames.isTicking(); ++i) {
            platform.scheduler.advance(FrameDriver::frameInterval);
        }
        ASSERT_FALSE(frames.isTicking());
    }
    QImage paint() {
        return render(
            static_cast<int>(card.width()), static_cast<int>(card.height()),
            [&](QPainter& painter) {
                painter.fillRect(card, Qt::black);
                hits.beginFrame(painter);
                PaintContext context{painter, &hits, scale};
                view->paint(context, card);
            },
            scale);
    }
    void tap(QPointF point) {
        hits.pointerPressed(point);
        hits.pointerReleased(point);
    }
    // The first point, row by row from the top left, whose tooltip is the text.
    std::optional<QPointF> pointWithTooltip(const QString& text) const {
        for (double y = 0.5; y < card.height(); y += 1) {
            for (double x = 0.5; x < card.width(); x += 1) {
                if (hits.tooltipAt({x, y}) == text) {
                    return QPointF(x, y);
                }
            }
        }
        return std::nullopt;
    }
};

} // namespace quillmere::test
