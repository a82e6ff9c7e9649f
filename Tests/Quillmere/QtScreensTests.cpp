#include "Quillmere/Platform/Linux/QtScreens.hpp"

#include <QRect>
#include <gtest/gtest.h>

using namespace quillmere;

TEST(QtScreens, DesktopRectanglesBecomeBottomLeftYUpGlobalRectangles) {
    const QRect primary(0, 0, 1440, 900);
    struct Case {
        const char* name;
        QRect qt;
        Rect global;
    };
    const Case cases[] = {
        {"the primary itself", primary, {0, 0, 1440, 900}},
        {"primary minus a 24-point top panel", QRect(0, 24, 1440, 876), {0, 0, 1440, 876}},
        {"a taller screen to the right, its top higher",
         QRect(1440, -180, 1920, 1080),
         {1440, 0, 1920, 1080}},
        {"a screen below the primary", QRect(0, 900, 1280, 720), {0, -720, 1280, 720}},
        {"a screen to the left", QRect(-1920, 0, 1920, 1080), {-1920, -180, 1920, 1080}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QtScreens::toGlobal(c.qt, primary), c.global) << c.name;
    }
    // A primary that is not at the desktop's origin is still the origin of global coordinates.
    EXPECT_EQ(QtScreens::toGlobal(QRect(1920, 0, 1440, 900), QRect(1920, 0, 1440, 900)),
              (Rect{0, 0, 1440, 900}));
}

TEST(QtScreens, OutputNumbersAreStableAndNeverZero) {
    EXPECT_EQ(QtScreens::stableNumber("DP-1"), QtScreens::stableNumber("DP-1"));
    EXPECT_NE(QtScreens::stableNumber("DP-1"), QtScreens::stableNumber("DP-2"));
    EXPECT_NE(QtScreens::stableNumber("HDMI-A-1"), QtScreens::stableNumber("eDP-1"));
    EXPECT_NE(QtScreens::stableNumber(""), 0u);
}
