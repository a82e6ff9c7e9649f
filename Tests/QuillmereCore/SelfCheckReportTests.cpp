#include "QuillmereCore/SelfCheckReport.hpp"

#include <cmath>
#include <gtest/gtest.h>

using namespace quillmere;

TEST(SelfCheckReport, ScreenChoiceAndMenuBar) {
    const ReportScreen laptop{Rect{0, 0, 1512, 982}, Rect{0, 0, 1512, 949}};
    const ReportScreen external{Rect{1512, 0, 2560, 1440}, Rect{1512, 60, 2560, 1350}};
    const ReportScreen visibleAboveTop{Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 910}};
    const ReportScreen nanVisible{Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, NAN}};
    struct Case {
        std::optional<ReportScreen> mainScreen;
        std::vector<ReportScreen> screens;
        Rect frame;
        double menuBar;
    };
    const Case cases[] = {
        {external, {laptop, external}, external.frame, 30},
        {std::nullopt, {laptop, external}, laptop.frame, 33},
        {std::nullopt, {}, Rect{0, 0, 1440, 900}, 0},
        {visibleAboveTop, {visibleAboveTop}, visibleAboveTop.frame, 0},
        {nanVisible, {}, nanVisible.frame, 0},
    };
    for (const auto& c : cases) {
        const auto facts = reportScreenFacts(c.mainScreen, c.screens);
        EXPECT_EQ(facts.frame, c.frame);
        EXPECT_EQ(facts.menuBarHeight, c.menuBar);
    }
}

TEST(SelfCheckReport, JSONFormReadsBackAndKeepsTheVolumeA32BitFloat) {
    SelfCheckReport report;
    report.screenWidth = 1440;
    report.screenHeight = 900;
    report.defaultAudioDevice = "无输出设备";
    report.currentVolume = 0.55f;
    report.telemetry.totalMemoryGB = 16;
    report.telemetry.timestamp = Date{700000000};
    report.timestamp = Date{700000001};
    const auto text = report.encoded();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"currentVolume\" : 0.55,"), std::string::npos) << *text;
    EXPECT_EQ(text->back(), '\n');
    EXPECT_EQ(SelfCheckReport::fromJSON(*json::parse(*text)), report);

    report.defaultAudioDevice = std::string("bad \xC3");
    EXPECT_FALSE(report.encoded().has_value()) << "text that is not UTF-8 has no report";
}
