#include "Quillmere/Platform/Simulated/ManualScheduler.hpp"
#include "Quillmere/Views/Kit/HitRegions.hpp"
#include "Quillmere/Views/Kit/PressFeedback.hpp"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quillmere;

namespace {

// Two overlapping views: a card with a tooltip and, on top of it, a round button.
struct Scene {
    std::vector<std::string> events;
    int card = 0;
    int button = 0;
    QImage device{10, 10, QImage::Format_ARGB32_Premultiplied};
    HitRegions hits;

    void paint(QPointF buttonOffset = {}, double buttonScale = 1) {
        hits.clear();
        QPainter painter(&device);
        hits.add(painter, QRectF(0, 0, 200, 100),
                 {.owner = &card,
                  .onTap = [this] { events.push_back("card tap"); },
                  .onHover = [this](bool on) { events.push_back(on ? "card in" : "card out"); },
                  .tooltip = QString("card")});
        painter.translate(buttonOffset);
        painter.scale(buttonScale, buttonScale);
        QPainterPath round;
        round.addEllipse(QRectF(20, 20, 40, 40));
        hits.add(painter, round,
                 {.owner = &button,
                  .onTap = [this] { events.push_back("button tap"); },
                  .onHover = [this](bool on) { events.push_back(on ? "button in" : "button out"); },
                  .tooltip = QString()});
    }
};

} // namespace

TEST(HitRegions, TapsGoToTheTopmostRegionUnderThePointer) {
    Scene scene;
    scene.paint();
    struct Case {
        QPointF press;
        QPointF release;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{40, 40}, {40, 40}, {"button tap"}},
        {{22, 22}, {22, 22}, {"card tap"}}, // inside the button's square, outside its circle
        {{150, 50}, {150, 50}, {"card tap"}},
        {{250, 50}, {250, 50}, {}},
        {{40, 40}, {150, 50}, {}}, // slid off the button before release: no tap anywhere
    };
    for (const Case& c : cases) {
        scene.events.clear();
        scene.hits.pointerPressed(c.press);
        scene.hits.pointerReleased(c.release);
        EXPECT_EQ(scene.events, c.expected) << c.press.x() << "," << c.press.y();
    }
    EXPECT_TRUE(scene.hits.contains({150, 50}));
    EXPECT_FALSE(scene.hits.contains({250, 50}));
}

TEST(HitRegions, HoverEntersAndLeavesEveryRegionUnderThePointer) {
    Scene scene;
    scene.paint();
    scene.hits.pointerMoved({150, 50});
    scene.hits.pointerMoved({40, 40});
    scene.hits.pointerMoved({41, 40}); // no change, no event
    scene.hits.pointerMoved({150, 50});
    scene.hits.pointerLeft();
    EXPECT_EQ(scene.events, (std::vector<std::string>{"card in", "button in", "button out", "card out"}));

    // The button moves away under a still pointer: the next paint's refresh tells it.
    scene.events.clear();
    scene.hits.pointerMoved({40, 40});
    scene.paint({100, 0});
    scene.hits.refreshHover();
    EXPECT_EQ(scene.events, (std::vector<std::string>{"card in", "button in", "button out"}));
}

TEST(HitRegions, TooltipsComeFromTheTopmostRegionThatInstallsOne) {
    Scene scene;
    scene.paint();
    EXPECT_EQ(scene.hits.tooltipAt({150, 50}), QString("card"));
    // The button installs an empty tooltip, which hides the card's.
    EXPECT_EQ(scene.hits.tooltipAt({40, 40}), QString());
    EXPECT_FALSE(scene.hits.tooltipAt({250, 50}).has_value());
}

TEST(HitRegions, RegionsAreHitWhereTheyWerePaintedAndDragsGetLocalPoints) {
    Scene scene;
    scene.paint({100, 10}, 0.5); // the button drawn at half size, moved
    EXPECT_EQ(scene.hits.tapTargetAt({120, 30}), &scene.button);
    EXPECT_EQ(scene.hits.tapTargetAt({40, 40}), &scene.card);

    HitRegions hits;
    std::vector<QPointF> changed;
    std::vector<QPointF> ended;
    QImage device(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&device);
    painter.translate(50, 100);
    hits.add(painter, QRectF(0, 0, 200, 12),
             {.owner = &changed,
              .onDragChanged = [&](QPointF p) { changed.push_back(p); },
              .onDragEnded = [&](QPointF p) { ended.push_back(p); }});
    hits.pointerPressed({60, 106});
    hits.pointerMoved({400, 300}); // a drag keeps following outside the region
    hits.pointerReleased({10, 300});
    EXPECT_EQ(changed, (std::vector<QPointF>{{10, 6}, {350, 200}}));
    EXPECT_EQ(ended, (std::vector<QPointF>{{-40, 200}}));

    // A canvas painted at 2x for a high-density device keeps its own points for the pointer.
    HitRegions canvas;
    QImage retina(20, 20, QImage::Format_ARGB32_Premultiplied);
    QPainter scaled(&retina);
    scaled.scale(2, 2);
    canvas.beginFrame(scaled);
    scaled.translate(10, 0);
    canvas.add(scaled, QRectF(0, 0, 10, 10), {.owner = &ended, .onTap = [] {}});
    EXPECT_EQ(canvas.tapTargetAt({15, 5}), &ended);
    EXPECT_EQ(canvas.tapTargetAt({25, 5}), nullptr);
}

TEST(HitRegions, ARegionWhoseViewIsGoneDoesNothing) {
    HitRegions hits;
    int taps = 0;
    QImage device(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&device);
    {
        Lifetime lifetime;
        hits.add(painter, QRectF(0, 0, 10, 10),
                 {.owner = &taps, .lifetime = lifetime.watch(), .onTap = [&] { ++taps; }});
        hits.pointerPressed({5, 5});
        hits.pointerReleased({5, 5});
    }
    hits.pointerPressed({5, 5});
    hits.pointerReleased({5, 5});
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(hits.contains({5, 5}));
}

TEST(PressFeedback, ATapHoldsThePressedLookBrieflyAndTheLastReleaseWins) {
    ManualScheduler scheduler;
    PressFeedback press(scheduler, {0.11, {0.2, 0.6}, {0.26, 0.72}});
    std::vector<std::pair<bool, double>> changes;
    press.onChange = [&](bool pressed, SpringParameters spring) {
        changes.emplace_back(pressed, spring.response);
    };

    press.press();
    EXPECT_TRUE(press.isPressed());
    scheduler.advance(0.1);
    EXPECT_TRUE(press.isPressed());
    press.press(); // a second tap within the hold releases the first at once and holds again
    scheduler.advance(0.1);
    EXPECT_TRUE(press.isPressed());
    scheduler.advance(0.02);
    EXPECT_FALSE(press.isPressed());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(changes,
              (std::vector<std::pair<bool, double>>{{true, 0.2}, {false, 0.26}, {true, 0.2}, {false, 0.26}}));
}
