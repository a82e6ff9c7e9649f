#include "PaintProbe.hpp"
#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Platform/Simulated/SimulatedPlatform.hpp"
#include "Quillmere/Views/DynamicIslandRootView.hpp"
#include "Quillmere/Views/Kit/Shapes.hpp"

#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

constexpr double W = DynamicIslandRootView::canvasWidth;
constexpr double H = DynamicIslandRootView::canvasHeight;

class RootViewTest : public ::testing::Test {
public:
    SimulatedPlatform platform;
    std::unique_ptr<IslandStore> store = platform.makeStore();
    FrameDriver frames{platform.scheduler};
    HitRegions hits;

    void settings(const std::function<void(IslandSettings&)>& change) {
        IslandSettings s = store->settings();
        change(s);
        store->setSettings(s);
    }
    void settle() {
        for (int i = 0; i < 600 && frames.isTicking(); ++i) {
            platform.scheduler.advance(FrameDriver::frameInterval);
        }
        ASSERT_FALSE(frames.isTicking());
    }
    QImage paint(DynamicIslandRootView& view) {
        return test::render(static_cast<int>(W), static_cast<int>(H), [&](QPainter& painter) {
            hits.clear();
            hits.beginFrame(painter);
            PaintContext context{painter, &hits, 2};
            view.paint(context, QRectF(0, 0, W, H));
        });
    }
    void tap(QPointF point) {
        hits.pointerPressed(point);
        hits.pointerReleased(point);
    }
    MediaPlaybackSnapshot track(IslandRGBColor accent, IslandRGBColor second, bool playing = true,
                                std::string title = "Song", double elapsed = 0) {
        return MediaPlaybackSnapshot::make({.isActive = true,
                                            .isPlaying = playing,
                                            .title = std::move(title),
                                            .artist = "Artist",
                                            .album = "",
                                            .progress = 0.5,
                                            .elapsedSeconds = elapsed,
                                            .durationSeconds = 200,
                                            .audioQualityBadge = "",
                                            .accentColor = accent,
                                            .secondaryColor = second,
                                            .sourceAppName = "",
                                            .sourceBundleID = std::nullopt,
                                            .isDemoMode = false,
                                            .demoTrackIndex = 0});
    }
    // The pill as the layout metrics place it in the canvas: centred, topOffset from the top.
    QRectF expectedPill() const {
        const auto& m = store->layoutMetrics();
        return {W / 2 - m.totalContentWidth() / 2, m.topOffset, m.pillWidth, m.pillHeight};
    }
};

bool solid(const QColor& c) {
    return c.alpha() > 200;
}
bool clear(const QColor& c) {
    return c.alpha() < 110; // a soft shadow may lie there, never the body
}

TEST_F(RootViewTest, BodyFillsExactlyThePillOfTheLayoutMetrics) {
    struct Case {
        const char* name;
        std::function<void(RootViewTest&)> setUp;
    };
    const Case cases[] = {
        {"idle floating", [](RootViewTest&) {}},
        {"compact timer",
         [](RootViewTest& t) { t.store->setTimer(TimerSnapshot::make(true, true, 600, 300, "Tea")); }},
        {"expanded card", [](RootViewTest& t) { t.store->setIsExpanded(true); }},
        {"idle top notch",
         [](RootViewTest& t) { t.settings([](IslandSettings& s) { s.mountMode = MountMode::topNotch; }); }},
        {"liquid glass",
         [](RootViewTest& t) {
             t.settings([](IslandSettings& s) { s.materialTheme = MaterialTheme::liquidGlass; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store = platform.makeStore();
        c.setUp(*this);
        store->recomputeState();
        DynamicIslandRootView view(*store, frames);
        settle();
        const QImage image = paint(view);
        const QRectF pill = expectedPill();
        EXPECT_EQ(view.pillFrame(QRectF(0, 0, W, H)), pill);
        const double midX = pill.center().x();
        // The glass body is translucent by design; only the obsidian one is opaque.
        const auto inside = [&](const QColor& color) {
            return store->settings().materialTheme == MaterialTheme::liquidGlass ? color.alpha() > 60
                                                                                 : solid(color);
        };
        // Probes sit away from the corners and from the content in the middle.
        const double probeY = pill.center().y();
        EXPECT_TRUE(inside(test::pixelAt(image, pill.left() + 2, probeY)));
        EXPECT_TRUE(clear(test::pixelAt(image, pill.left() - 2, probeY)));
        EXPECT_TRUE(inside(test::pixelAt(image, pill.right() - 2, probeY)));
        EXPECT_TRUE(clear(test::pixelAt(image, pill.right() + 2, probeY)));
        EXPECT_TRUE(inside(test::pixelAt(image, midX, pill.bottom() - 1.5)));
        EXPECT_TRUE(clear(test::pixelAt(image, midX, pill.bottom() + 2.5)) ||
                    store->resolvedState().surfaceMode == IslandSurfaceMode::expanded); // its shadow is dark
        EXPECT_TRUE(inside(test::pixelAt(image, midX, pill.top() + 1.5)));
        if (pill.top() >= 2) {
            EXPECT_TRUE(clear(test::pixelAt(image, midX, pill.top() - 2)));
        }
    }
}

TEST_F(RootViewTest, EarsReachOutOfThePillOnlyInTheTopNotchMount) {
    for (const MountMode mount : {MountMode::floatingCapsule, MountMode::topNotch}) {
        settings([&](IslandSettings& s) { s.mountMode = mount; });
        DynamicIslandRootView view(*store, frames);
        const QImage image = paint(view);
        const QRectF pill = expectedPill();
        const bool ears = mount == MountMode::topNotch;
        EXPECT_EQ(solid(test::pixelAt(image, pill.left() - 5, 0.5)), ears);
        EXPECT_EQ(solid(test::pixelAt(image, pill.right() + 5, 0.5)), ears);
        // The ears curve away from the screen's edge: below their radius the sides are open.
        EXPECT_TRUE(clear(test::pixelAt(image, pill.left() - 5, pill.top() + 20)));
    }
}

TEST_F(RootViewTest, LiquidNeckJoinsDropletToPillWhileTheyAreCloseEnough) {
    struct Case {
        MaterialTheme theme;
        double metaballIntensity;
        bool joined;
    };
    // The black neck bridges up to 9.5 × intensity points and the droplet rests 10 points away;
    // glass melts together at that distance whatever the intensity.
    const Case cases[] = {
        {MaterialTheme::hybridAdaptive, 1.5, true},
        {MaterialTheme::hybridAdaptive, 0.5, false},
        {MaterialTheme::liquidGlass, 0.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metaballIntensity);
        store = platform.makeStore();
        settings([&](IslandSettings& s) {
            s.materialTheme = c.theme;
            s.metaballIntensity = c.metaballIntensity;
        });
        store->setMedia(track({1, 0, 0}, {1, 0, 0}));
        store->setTimer(TimerSnapshot::make(true, true, 600, 300, "Tea"));
        store->recomputeState();
        ASSERT_EQ(store->resolvedState().surfaceMode, IslandSurfaceMode::split);
        DynamicIslandRootView view(*store, frames);
        settle();
        const auto& m = store->layoutMetrics();
        EXPECT_DOUBLE_EQ(view.animatedDropletGap(), m.dropletGap);
        const QImage image = paint(view);
        const QRectF pill = view.pillFrame(QRectF(0, 0, W, H));
        const QRectF droplet = view.dropletFrame(QRectF(0, 0, W, H));
        EXPECT_EQ(droplet.left(), pill.right() + m.dropletGap);
        // Pill and droplet are centred as one: 214 + 10 + 36 = 260 points about the middle.
        EXPECT_EQ(pill.left(), W / 2 - 130);
        EXPECT_EQ(droplet.right(), W / 2 + 130);
        EXPECT_GT(
            test::pixelAt(image, droplet.center().x(), droplet.center().y() + droplet.height() * 0.4).alpha(),
            60);
        const QColor neck = test::pixelAt(image, (pill.right() + droplet.left()) / 2, pill.center().y());
        EXPECT_EQ(neck.alpha() > 60, c.joined) << neck.alpha();
    }
}

TEST_F(RootViewTest, GlowTakesTheAccentOfThePlayingMedia) {
    struct Case {
        IslandRGBColor accent;
        bool glowEnabled;
        int channel; // 0 red, 2 blue: the one that must stand out; -1 none
    };
    const Case cases[] = {{{1, 0.1, 0.1}, true, 0}, {{0.1, 0.1, 1}, true, 2}, {{1, 0.1, 0.1}, false, -1}};
    for (const Case& c : cases) {
        store = platform.makeStore();
        settings([&](IslandSettings& s) {
            s.ambientGlowEnabled = c.glowEnabled;
            s.compactMediaStyle = CompactMediaStyle::minimalFlanks;
        });
        store->setMedia(track(c.accent, c.accent));
        store->recomputeState();
        DynamicIslandRootView view(*store, frames);
        const QImage image = paint(view);
        const QRectF pill = expectedPill();
        // Between the artwork and the bars, near the top-leading corner the glow comes from.
        const QColor probe = test::pixelAt(image, pill.left() + 44, pill.top() + 5);
        const int channels[] = {probe.red(), probe.green(), probe.blue()};
        if (c.channel < 0) {
            EXPECT_TRUE(test::near(probe, QColor(5, 5, 6), 4)) << probe.name().toStdString();
        } else {
            EXPECT_GT(channels[c.channel], channels[1] + 15) << probe.name().toStdString();
        }
    }
}

TEST_F(RootViewTest, HiddenIslandLeavesThePanelEmptyAndCaptionsThePreview) {
    settings([](IslandSettings& s) { s.isEnabled = false; });
    ASSERT_EQ(store->resolvedState().surfaceMode, IslandSurfaceMode::hidden);
    DynamicIslandRootView panel(*store, frames);
    EXPECT_EQ(test::inkCount(paint(panel)), 0);
    EXPECT_TRUE(hits.isEmpty());

    DynamicIslandRootView preview(*store, frames, true);
    const QImage image = paint(preview);
    const QRect ink = test::inkBounds(image);
    EXPECT_GT(test::inkCount(image), 200);
    EXPECT_LT(ink.bottom(), 2 * 40); // one line near the top
    EXPECT_NEAR(ink.center().x(), W, 2 * 4);
}

TEST_F(RootViewTest, HoverScalesTheRestingPillFromItsTopButNeverTheCard) {
    for (const bool expanded : {false, true}) {
        store = platform.makeStore();
        store->setIsExpanded(expanded);
        DynamicIslandRootView view(*store, frames);
        const QRectF pill = expectedPill();
        store->setIsHoveringIsland(true);
        settle();
        const QImage image = paint(view);
        EXPECT_EQ(solid(test::pixelAt(image, pill.right() + 1, pill.center().y())), !expanded);
        // Anchored at the top: the top edge stays where it was.
        if (pill.top() >= 2) {
            EXPECT_TRUE(clear(test::pixelAt(image, pill.center().x(), pill.top() - 1.5)));
        }
    }
}

TEST_F(RootViewTest, TapsOnPillAndDropletOpenTheCardWhereTheyShould) {
    struct Case {
        const char* name;
        std::function<void(IslandStore&)> setUp;
        bool onDroplet;
        bool expands;
        std::optional<ExpandedTab> tab; // the page it must open on, when it matters
    };
    const Case cases[] = {
        {"idle pill", [](IslandStore&) {}, false, true, std::nullopt},
        {"timer droplet",
         [this](IslandStore& s) {
             s.setMedia(track({1, 0, 0}, {1, 0, 0}));
             s.setTimer(TimerSnapshot::make(true, true, 600, 300, "Tea"));
         },
         true, true, ExpandedTab::timer},
        {"recording droplet",
         [](IslandStore& s) {
             s.setActiveCall(ActiveCallSnapshot::make(true, "A", "B", 3, false));
             s.setRecording(RecordingSnapshot::make(true, "Memo", 3));
         },
         true, true, ExpandedTab::controlCenter},
        {"shelf droplet",
         [this](IslandStore& s) {
             s.setMedia(track({1, 0, 0}, {1, 0, 0}));
             s.setShelfItems({ShelfItem{UUID::random(), "a", "b", "file:///a", std::nullopt, Date{}}});
         },
         true, true, ExpandedTab::shelf},
        {"drop target pill", [](IslandStore& s) { s.setIsDraggingFilesAtTop(true); }, false, false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store = platform.makeStore();
        c.setUp(*store);
        store->recomputeState();
        DynamicIslandRootView view(*store, frames);
        settle();
        paint(view);
        const QRectF target =
            c.onDroplet ? view.dropletFrame(QRectF(0, 0, W, H)) : view.pillFrame(QRectF(0, 0, W, H));
        ASSERT_FALSE(target.isEmpty());
        tap(target.center());
        EXPECT_EQ(store->isExpanded(), c.expands);
        if (c.tab) {
            EXPECT_EQ(store->selectedTab(), *c.tab);
        }
    }
}

TEST_F(RootViewTest, CardPagesPaintInTheCardAndTakeTapsBeforeThePill) {
    store->setIsExpanded(true);
    DynamicIslandRootView view(*store, frames);
    QRectF card;
    bool tapped = false;
    const char button = 0;
    view.paintExpandedPages = [&](PaintContext& context, const QRectF& frame) {
        card = frame;
        context.hits->add(context.painter, QRectF(frame.center() - QPointF(10, 10), QSizeF(20, 20)),
                          {.owner = &button, .onTap = [&] { tapped = true; }});
    };
    paint(view);
    EXPECT_EQ(card, expectedPill());
    tap(card.center());
    EXPECT_TRUE(tapped);
    EXPECT_TRUE(store->isExpanded());
}

TEST_F(RootViewTest, SettledIslandAsksForNoMoreFrames) {
    store->setMedia(track({1, 0, 0}, {0, 0, 1}, false));
    store->setTimer(TimerSnapshot::make(true, false, 600, 300, "Tea"));
    DynamicIslandRootView view(*store, frames);
    // Like the panel: every frame the driver asks for is painted.
    int frameCount = 0;
    frames.onFrame = [&] {
        ++frameCount;
        paint(view);
    };
    store->recomputeState(); // idle → split: the body and the droplet start moving
    ASSERT_EQ(store->resolvedState().surfaceMode, IslandSurfaceMode::split);
    store->setIsHoveringIsland(true);
    EXPECT_TRUE(frames.isTicking());
    settle();
    const int settled = frameCount;
    platform.scheduler.advance(30);
    EXPECT_EQ(frameCount, settled);
    EXPECT_EQ(platform.scheduler.pendingCount(), 0u);
}

TEST_F(RootViewTest, OnceAPlayerVanishesAndEverythingRestsNoFrameIsAskedFor) {
    struct Case {
        const char* shown;
        std::function<void(IslandStore&)> show;
    };
    const Case cases[] = {
        {"compact", [](IslandStore&) {}},
        {"sneak peek",
         [](IslandStore& s) {
             s.presentTransientAlert(s.makeAlert({TransientAlertKind::MediaSneakPeek{s.media()}}, 3.2));
         }},
        {"card", [](IslandStore& s) { s.toggleExpanded(ExpandedTab::media); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        store = platform.makeStore();
        store->setMedia(track({1, 0, 0}, {0, 0, 1}));
        store->recomputeState();
        DynamicIslandRootView view(*store, frames);
        int frameCount = 0;
        frames.onFrame = [&] {
            ++frameCount;
            paint(view);
        };
        paint(view); // as the panel does when it shows
        c.show(*store);
        platform.scheduler.advance(0.2);
        ASSERT_GT(frameCount, 0) << "the bars dance while it plays";

        store->setMedia(MediaPlaybackSnapshot::idle()); // the player quit
        store->recomputeState();
        platform.scheduler.advance(0.2);
        store->dismissAlert();         // the sneak peek's time is up
        platform.scheduler.advance(2); // every spring has come to rest
        const int rested = frameCount;
        platform.scheduler.advance(5);
        EXPECT_EQ(frameCount, rested);
        EXPECT_FALSE(frames.isTicking());
        EXPECT_EQ(platform.scheduler.pendingCount(), 0u);
        frames.onFrame = nullptr;
    }
}

TEST_F(RootViewTest, TimerDigitsRollToTheNextSecondAndComeToRest) {
    store->setTimer(TimerSnapshot::make(true, true, 600, 300, "Tea"));
    store->recomputeState();
    DynamicIslandRootView view(*store, frames);
    store->setTimer(TimerSnapshot::make(true, true, 600, 299, "Tea"));
    store->recomputeState();
    platform.scheduler.advance(0.05);
    const QImage rolling = paint(view);
    settle();
    const QImage settled = paint(view);
    DynamicIslandRootView fresh(*store, frames);
    EXPECT_NE(rolling, settled);
    EXPECT_EQ(settled, paint(fresh));
}

TEST_F(RootViewTest, SuccessiveBluetoothAlertsEachSpinTheHeadsetOnce) {
    DynamicIslandRootView view(*store, frames);
    const TransientAlertKind kind{TransientAlertKind::Bluetooth{"Buds", 80, true, "airpodspro"}};
    for (int alert = 0; alert < 2; ++alert) {
        store->presentTransientAlert(store->makeAlert(kind, 3));
        EXPECT_EQ(view.airPodsSpinDegrees(), 0);
        platform.scheduler.advance(0.1);
        EXPECT_GT(view.airPodsSpinDegrees(), 0);
        EXPECT_LT(view.airPodsSpinDegrees(), 360);
        platform.scheduler.advance(2.5);
        EXPECT_DOUBLE_EQ(view.airPodsSpinDegrees(), 360);
    }
}

TEST_F(RootViewTest, DropTargetBorderIsDashedSixOnFourOff) {
    store->setIsDraggingFilesAtTop(true);
    store->recomputeState();
    DynamicIslandRootView view(*store, frames);
    settle();
    const QImage image = paint(view);
    // The 48-point square leads the row, 18 in from the pill, and its border runs along the
    // middle of a 1.8-wide line.
    const QRectF pill = expectedPill();
    const QRectF square =
        QRectF(pill.left() + 18, pill.center().y() - 24, 48, 48).adjusted(0.9, 0.9, -0.9, -0.9);
    const QPainterPath border = continuousRoundedRect(square, 10);
    const double length = border.length();
    std::vector<std::pair<bool, double>> runs; // inked or not, and for how long along the border
    constexpr double step = 0.05;
    for (double at = 0; at < length; at += step) {
        const QPointF point = border.pointAtPercent(border.percentAtLength(at));
        const bool inked = test::pixelAt(image, point.x(), point.y()).blue() > 128;
        if (runs.empty() || runs.back().first != inked) {
            runs.emplace_back(inked, 0);
        }
        runs.back().second += step;
    }
    ASSERT_GT(runs.size(), 20u);
    // The first and last runs meet where the border closes, each cut short.
    for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
        EXPECT_NEAR(runs[i].second, runs[i].first ? 6 : 4, 0.6) << (runs[i].first ? "dash " : "gap ") << i;
    }
}

// Bands of rows holding light ink (text, not the black body or the glow) in a region, in points.
std::vector<std::pair<double, double>> textBands(const QImage& image, const QRectF& area) {
    std::vector<std::pair<double, double>> bands;
    bool inBand = false;
    for (int y = static_cast<int>(area.top() * 2); y < static_cast<int>(area.bottom() * 2); ++y) {
        bool inked = false;
        for (int x = static_cast<int>(area.left() * 2); x < static_cast<int>(area.right() * 2) && !inked;
             ++x) {
            const QColor c = image.pixelColor(x, y);
            inked = c.red() > 110 && c.green() > 110 && c.blue() > 110;
        }
        if (inked && !inBand) {
            bands.emplace_back(y / 2.0, y / 2.0);
        }
        if (inked) {
            bands.back().second = (y + 1) / 2.0;
        }
        inBand = inked;
    }
    return bands;
}

TEST_F(RootViewTest, DropTargetSubtitleWrapsOntoASecondLineInsideThePill) {
    store->setIsDraggingFilesAtTop(true);
    store->recomputeState();
    DynamicIslandRootView view(*store, frames);
    settle();
    const QRectF pill = expectedPill();
    // Right of the 48-point square: the title and the subtitle, which is too long for one line.
    const QRectF column(pill.left() + 18 + 48 + 14, pill.top(), pill.width() - 18 - 48 - 14 - 18,
                        pill.height());
    const auto bands = textBands(paint(view), column);
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_GT(bands[0].second - bands[0].first, 10); // 14-point title
    for (const auto& [top, bottom] : bands) {
        EXPECT_GT(top, pill.top() + 4);
        EXPECT_LT(bottom, pill.bottom() - 4);
    }
}

TEST_F(RootViewTest, DetailedProgressKeepsTheElapsedTimeWholeBesideALongTitle) {
    settings([](IslandSettings& s) { s.compactMediaStyle = CompactMediaStyle::detailedProgress; });
    const auto timeArea = [&](const std::string& title) {
        store->setMedia(track({1, 0, 0}, {0, 0, 1}, false, title, 112));
        store->recomputeState();
        DynamicIslandRootView view(*store, frames);
        settle();
        const QRectF pill = expectedPill();
        // The time ends the upper line, 10 + 21 (the bars at 2x) + 9 in from the pill's right;
        // "1:52" at 10 points is about 22 wide.
        const double right = pill.right() - 40;
        return paint(view).copy(QRectF(2 * (right - 30), 2 * pill.top(), 2 * 30, pill.height()).toRect());
    };
    const QImage shortTitle = timeArea("Song");
    ASSERT_EQ(textBands(shortTitle, QRectF(0, 0, 30, shortTitle.height() / 2.0)).size(),
              1u); // the time is there
    const QImage longTitle = timeArea("一首名字非常非常非常长的歌曲 (Extended Live Version)");
    EXPECT_EQ(shortTitle, longTitle);
}

TEST_F(RootViewTest, SmallTimerGlyphKeepsTheGapsBetweenItsMarks) {
    store->setTimer(TimerSnapshot::make(true, true, 600, 300, "Tea"));
    store->recomputeState();
    DynamicIslandRootView view(*store, frames);
    settle();
    const QImage image = paint(view);
    // The 22-point ring leads the row, 12 in from the pill; the glyph sits in its middle, well
    // inside the ring's 2.2-wide stroke.
    const QRectF pill = expectedPill();
    const QPointF centre(pill.left() + 12 + 11, pill.center().y());
    int inked = 0;
    int total = 0;
    for (double y = centre.y() - 5; y < centre.y() + 5; y += 0.5) {
        for (double x = centre.x() - 5; x < centre.x() + 5; x += 0.5) {
            ++total;
            inked += test::pixelAt(image, x, y).red() > 128 ? 1 : 0;
        }
    }
    // Drawn bold it covers about 42 % of the square, as designed about 26 %.
    EXPECT_GT(inked, total / 10);
    EXPECT_LT(inked, total / 3);
}

TEST_F(RootViewTest, DropsHandFilesAndTextOnAndRefuseAnythingElse) {
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        std::vector<std::string> files;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"files",
         [](QMimeData& d) {
             d.setUrls({QUrl::fromLocalFile("/tmp/a b.pdf"), QUrl::fromLocalFile("/tmp/c.png")});
         },
         {"file:///tmp/a%20b.pdf", "file:///tmp/c.png"},
         {}},
        {"text", [](QMimeData& d) { d.setText("remember the milk"); }, {}, {"remember the milk"}},
        {"web link",
         [](QMimeData& d) { d.setUrls({QUrl("https://example.org/x")}); },
         {},
         {"https://example.org/x"}},
        {"image data only", [](QMimeData& d) { d.setData("image/png", QByteArray("\x89PNG", 4)); }, {}, {}},
        {"empty text", [](QMimeData& d) { d.setText(""); }, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store = platform.makeStore();
        store->setIsDraggingFilesAtTop(true);
        DynamicIslandRootView view(*store, frames);
        std::vector<std::string> files;
        std::vector<std::string> texts;
        view.onDropFiles = [&](std::vector<std::string> urls) {
            files.insert(files.end(), urls.begin(), urls.end());
        };
        view.onDropText = [&](std::string text) { texts.push_back(std::move(text)); };
        view.setDropTargeted(true);
        QMimeData data;
        c.fill(data);
        const bool accepted = !c.files.empty() || !c.texts.empty();
        EXPECT_EQ(DynamicIslandRootView::canAccept(data), accepted);
        EXPECT_EQ(view.drop(data), accepted);
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(texts, c.texts);
        EXPECT_FALSE(view.isDropTargeted());
        // Something landed: the island leaves its drop-target look.
        EXPECT_EQ(store->isDraggingFilesAtTop(), !accepted);
    }

    // Left to itself, the island puts what lands on it on the shelf.
    store = platform.makeStore();
    store->start();
    DynamicIslandRootView view(*store, frames);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/home/ana/Pläne 2027.pdf")});
    ASSERT_TRUE(view.drop(files));
    QMimeData text;
    text.setText("  remember the milk\n");
    ASSERT_TRUE(view.drop(text));
    ASSERT_EQ(store->shelfItems().size(), 2u);
    EXPECT_EQ(store->shelfItems()[0].textContent, "remember the milk");
    EXPECT_EQ(store->shelfItems()[1].fileURLString, "file:///home/ana/Pl%C3%A4ne%202027.pdf");
    EXPECT_EQ(store->shelfItems()[1].title, "Pläne 2027.pdf");
}

} // namespace
} // namespace quillmere
