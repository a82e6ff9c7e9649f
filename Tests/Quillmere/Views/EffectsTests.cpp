#include "PaintProbe.hpp"
#include "Quillmere/Views/IslandShapes.hpp"
#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/Kit/Effects.hpp"
#include "Quillmere/Views/Kit/Shapes.hpp"

#include <cmath>
#include <gtest/gtest.h>

using namespace quillmere;

TEST(Blur, SpreadsAlphaLikeAGaussianOfTheGivenSigma) {
    // A one-pixel vertical line blurred with sigma 4, looked at across its middle: the
    // profile's spread is sigma and nothing is lost.
    QImage image(101, 101, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 0; y < 101; ++y) {
        image.setPixel(50, y, qRgba(0, 0, 0, 255));
    }
    blurAlpha(image, 4);
    double total = 0;
    double moment = 0;
    for (int x = 0; x < 101; ++x) {
        const double a = qAlpha(image.pixel(x, 50));
        total += a;
        moment += a * (x - 50) * (x - 50);
    }
    EXPECT_NEAR(total, 255, 12);
    EXPECT_NEAR(std::sqrt(moment / total), 4, 0.3);
    EXPECT_EQ(qAlpha(image.pixel(44, 50)), qAlpha(image.pixel(56, 50))); // symmetric
}

TEST(Blur, CacheKeepsOneSpritePerShapeSizeRadiusAndColour) {
    BlurCache cache(3);
    QPainterPath dot;
    dot.addEllipse(QRectF(0, 0, 6.5, 6.5));
    const QColor green = colors::appleGreen(0.8);
    cache.sprite(dot, 3, green, 2);
    cache.sprite(dot.translated(40, 12), 3, green, 2); // the same shape elsewhere
    EXPECT_EQ(cache.misses(), 1u);
    EXPECT_EQ(cache.hits(), 1u);

    QPainterPath bigger;
    bigger.addEllipse(QRectF(0, 0, 9, 9));
    cache.sprite(bigger, 3, green, 2);
    cache.sprite(dot, 4, green, 2);
    cache.sprite(dot, 3, colors::orange(0.8), 2);
    EXPECT_EQ(cache.misses(), 4u);
    EXPECT_EQ(cache.size(), 3u); // the least recently used entry made room
    cache.sprite(dot, 3, green, 2);
    EXPECT_EQ(cache.misses(), 5u);
}

TEST(Blur, AGlowShinesAroundItsShapeAndAShadowFallsByItsOffset) {
    BlurCache cache;
    const QPainterPath dot = circle(QRectF(20, 20, 10, 10));
    const QImage glow = test::render(50, 50, [&](QPainter& painter) {
        drawShadow(painter, dot, {colors::appleGreen(0.8), 3, {}}, cache);
    });
    const QColor centre = test::pixelAt(glow, 25, 25);
    EXPECT_GT(centre.alpha(), 150);
    EXPECT_GT(centre.green(), 200);
    EXPECT_GT(test::pixelAt(glow, 25, 32).alpha(), 20);  // 2 points outside the edge
    EXPECT_EQ(test::pixelAt(glow, 25, 40.5).alpha(), 0); // beyond 3 sigma
    // Pixels 3.5 pixels left and right of the edge.
    EXPECT_NEAR(test::pixelAt(glow, 18, 25).alpha(), test::pixelAt(glow, 31.5, 25).alpha(), 2);

    const QImage shadow = test::render(50, 50, [&](QPainter& painter) {
        drawShadow(painter, dot, {colors::black(0.5), 3, {0, 8}}, cache);
    });
    EXPECT_GT(test::pixelAt(shadow, 25, 33).alpha(), test::pixelAt(shadow, 25, 17).alpha() + 40);
}

TEST(Glass, CloseShapesMeltIntoOnePieceAndFarOnesStayApart) {
    // A pill and a droplet with the liquid neck between them, as the island builds them.
    const auto paint = [](double gap) {
        return test::render(160, 40, [gap](QPainter& painter) {
            GlassContainer glass;
            glass.add(capsule(QRectF(0, 5, 100, 30)));
            glass.add(circle(QRectF(100 + gap, 8, 24, 24)));
            const MetaballBridgeShape neck{100, 30, 24, gap, 9.5, 0.6};
            glass.add(neck.path(QRectF(0, 5, 200, 30)));
            glass.paint(painter, GlassStyle::regular(0.5));
        });
    };
    const QImage close = paint(5);
    const QImage far = paint(30);
    // Midway across the gap, on the centre line.
    EXPECT_GT(test::pixelAt(close, 102.5, 20).alpha(), 100);
    EXPECT_EQ(test::pixelAt(far, 115, 20).alpha(), 0);
    // One piece: no rim inside the neck, so its middle is as dark as the pill's middle.
    EXPECT_NEAR(test::pixelAt(close, 102.5, 20).alpha(), test::pixelAt(close, 50, 20).alpha(), 12);
    // The rim is brighter than the body at the top edge.
    EXPECT_GT(test::pixelAt(close, 50, 5.5).red(), test::pixelAt(close, 50, 20).red() + 20);
}

TEST(Shapes, RimsStayInsideAndCornersAreContinuous) {
    const QImage rim = test::render(40, 40, [](QPainter& painter) {
        strokeCircleBorder(painter, QRectF(5, 5, 30, 30), 1, QColor(Qt::white));
    });
    EXPECT_EQ(test::inkBounds(rim), QRect(10, 10, 60, 60)); // not a pixel outside the circle
    EXPECT_EQ(test::pixelAt(rim, 20, 20).alpha(), 0);

    // A continuous corner starts bending before a circular one of the same radius does: where
    // the circular corner meets the straight edge, the continuous one has already left it.
    const QRectF square(0, 0, 100, 100);
    QPainterPath circular;
    circular.addRoundedRect(square, 20, 20);
    const QPainterPath rounded = continuousRoundedRect(square, 20);
    EXPECT_TRUE(circular.contains(QPointF(20, 0.15)));
    EXPECT_FALSE(rounded.contains(QPointF(20, 0.15)));
    EXPECT_TRUE(rounded.contains(QPointF(50, 0.15)));
}
