/*
 * Checks each step a desktop notification goes through before it is shown. Markup becomes styled
 * text runs under a byte limit, and raw image data is validated and scaled to an icon. The timeout
 * and urgency give a display duration, the actions give at most three buttons, and the settings
 * switch for system notifications round-trips through JSON. Most tests feed tables of edge cases
 * and compare exact results.
 */
#include "QuillmereCore/DesktopNotification.hpp"
#include "QuillmereCore/IslandSettings.hpp"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

using Runs = std::vector<NotificationTextRun>;

TEST(NotificationMarkup, KeepsBoldItalicUnderlineAndDropsTheRest) {
    struct Case {
        const char* markup;
        Runs runs;
    };
    // Each run holds its text followed by bold, italic and underline flags in that order, with
    // omitted flags false. The link case shows that neighbouring text with the same style is
    // merged into one run.
    const Case cases[] = {
        {"plain & simple", {{"plain & simple"}}},
        {"<b>已保存</b> 到 文档", {{"已保存", true}, {" 到 文档"}}},
        {"<i>a<u>b</u></i>", {{"a", false, true}, {"b", false, true, true}}},
        // Links show their text and are never followed; pictures are left out.
        {"见 <a href=\"https://example.org\">说明</a><img src=\"/tmp/x.png\" alt=\"x\"/>", {{"见 说明"}}},
        {"&lt;b&gt; &amp;amp; &#20013;&#x6587; &quot;", {{"<b> &amp; 中文 \""}}},
        // Broken markup: a tag that never closes is text, closing tags without an opening one
        // change nothing, an unknown entity stays as written.
        {"a < b </b>c &nbsp; <b", {{"a < b c &nbsp; <b"}}},
        {"<b>unclosed", {{"unclosed", true}}},
        {"&#0; &#xD800; &#99999999; &#x;", {{"\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD &#x;"}}},
    };
    for (const Case& c : cases) {
        // 4096 bytes is far more than any case here needs, so none of them is cut.
        EXPECT_EQ(parseNotificationMarkup(c.markup, 4096), c.runs) << c.markup;
    }
}

TEST(NotificationMarkup, ALongBodyIsCutOnACharacterBoundary) {
    std::string body;
    // 400000 three-byte characters give 1,200,000 bytes. With a limit of 100 the cut falls back to
    // 99, the largest multiple of three that fits, so no character is split.
    for (int i = 0; i < 400000; ++i) {
        body += "文"; // three bytes each: 1.2 MB
    }
    const Runs runs = parseNotificationMarkup(body, 100);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text.size(), 99u) << "33 whole characters, not a split one";
    EXPECT_EQ(plainText(runs), body.substr(0, 99));

    // The tags do not count against the limit of 10: three characters take nine bytes, and a
    // fourth would make twelve.
    const Runs styled = parseNotificationMarkup("<b>" + body + "</b>", 10);
    ASSERT_EQ(styled.size(), 1u);
    EXPECT_EQ(styled[0].text, "文文文");
    EXPECT_TRUE(styled[0].bold);
}

TEST(NotificationImage, ImageDataMustDescribeItsBytes) {
    // Every byte is 200, so only the byte count and the layout fields decide whether an image is
    // accepted.
    const auto bytes = [](std::size_t n) { return std::vector<std::uint8_t>(n, 200); };
    struct Case {
        const char* what;
        int width, height, rowstride;
        bool alpha;
        int bits, channels;
        std::size_t byteCount;
        bool accepted;
    };
    // The expected totals are (height − 1) × rowstride plus one unpadded row: 2 × 16 + 16 = 48 for
    // the first case, and 12 + 9 = 21 for the second, where a row of three RGB pixels is 9 bytes.
    // In the huge case the described size far exceeds the 64 bytes given, and the image is
    // expected to be rejected.
    const Case cases[] = {
        {"rgba, tight rows", 4, 3, 16, true, 8, 4, 48, true},
        {"rgb, padded rows, last row unpadded", 3, 2, 12, false, 8, 3, 21, true},
        {"one byte short", 4, 3, 16, true, 8, 4, 47, false},
        {"stride shorter than a row", 4, 3, 12, true, 8, 4, 48, false},
        {"alpha but three channels", 4, 3, 12, true, 8, 3, 36, false},
        {"no alpha but four channels", 4, 3, 16, false, 8, 4, 48, false},
        {"sixteen-bit samples", 4, 3, 32, true, 16, 4, 96, false},
        {"zero width", 0, 3, 16, true, 8, 4, 48, false},
        {"negative height", 4, -3, 16, true, 8, 4, 48, false},
        {"huge size, few bytes", 1 << 30, 1 << 30, 1 << 30, true, 8, 4, 64, false},
    };
    for (const Case& c : cases) {
        const auto image = NotificationImage::fromImageData(c.width, c.height, c.rowstride, c.alpha, c.bits,
                                                            c.channels, bytes(c.byteCount));
        EXPECT_EQ(image != nullptr, c.accepted) << c.what;
    }
}

TEST(NotificationImage, ABigPictureIsScaledToIconSizeAndRGBIsMadeOpaque) {
    // 960 × 480 RGB, left half red, right half blue.
    const int width = 960;
    const int height = 480;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bytes.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            p[0] = x < width / 2 ? 255 : 0;
            p[2] = x < width / 2 ? 0 : 255;
        }
    }
    // The picture shrinks by a factor of ten to 96 × 48, keeping its 2:1 shape, and each output
    // pixel has four bytes with alpha 255 added to the RGB input.
    const auto image = NotificationImage::fromImageData(width, height, width * 3, false, 8, 3, bytes);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 96);
    EXPECT_EQ(image->height, 48);
    ASSERT_EQ(image->rgba.size(), 96u * 48 * 4);
    const auto pixel = [&](int x, int y) {
        return image->rgba.data() + (static_cast<std::size_t>(y) * 96 + x) * 4;
    };
    // Both sampled corners lie far from the boundary between the red and blue halves.
    EXPECT_EQ(pixel(0, 0)[0], 255);
    EXPECT_EQ(pixel(0, 0)[3], 255);
    EXPECT_EQ(pixel(95, 47)[2], 255);
    EXPECT_EQ(pixel(95, 47)[0], 0);
}

TEST(NotificationDuration, FollowsTheTimeoutAndUrgency) {
    struct Case {
        std::int32_t timeout;
        NotificationUrgency urgency;
        std::optional<double> seconds;
    };
    // A negative timeout gives the default of five seconds and zero means no expiry. A positive
    // value is milliseconds, so 3000 gives 3.0 seconds. Critical urgency has no expiry whatever
    // the timeout.
    const Case cases[] = {
        {-1, NotificationUrgency::normal, 5.0},
        {-7, NotificationUrgency::low, 5.0},
        {0, NotificationUrgency::normal, std::nullopt},
        {3000, NotificationUrgency::normal, 3.0},
        {1, NotificationUrgency::low, 0.001},
        {2147483647, NotificationUrgency::normal, 2147483.647},
        {3000, NotificationUrgency::critical, std::nullopt},
        {-1, NotificationUrgency::critical, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(notificationDuration(c.timeout, c.urgency), c.seconds) << c.timeout;
    }
}

TEST(DesktopNotificationButtons, AtMostThreeAndNeverTheDefault) {
    DesktopNotification n;
    // The action keyed "default" is reported through hasDefaultAction rather than as a button. The
    // other four keep their order, and only the first three of them become buttons.
    n.actions = {{"default", "打开"}, {"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}};
    const auto buttons = n.buttons();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0].key, "a");
    EXPECT_EQ(buttons[2].key, "c");
    EXPECT_TRUE(n.hasDefaultAction());
    n.actions.erase(n.actions.begin());
    // Erasing the first action removes "default", so hasDefaultAction turns false.
    EXPECT_FALSE(n.hasDefaultAction());
}

TEST(NotificationSetting, OnByDefaultAndSettingsWithoutItStillLoad) {
    EXPECT_TRUE(IslandSettings{}.showSystemNotifications);
    json::Value stored = IslandSettings{}.toJSON();
    ASSERT_TRUE(stored.contains("showSystemNotifications"));
    stored["showSystemNotifications"] = false;
    EXPECT_EQ(IslandSettings::decode(json::writeCompact(stored))->showSystemNotifications, false);
    stored["isEnabled"] = false;
    // Dropping the key stands for settings saved before it existed. They still decode and keep
    // their other fields, and the missing switch falls back to true.
    stored.erase("showSystemNotifications");
    const auto older = IslandSettings::decode(json::writeCompact(stored));
    ASSERT_TRUE(older.has_value()) << "settings saved before the switch existed";
    EXPECT_FALSE(older->isEnabled);
    EXPECT_TRUE(older->showSystemNotifications);
    // A value of the wrong type makes the whole decode fail instead of falling back to the
    // default.
    stored["showSystemNotifications"] = "yes";
    EXPECT_FALSE(IslandSettings::decode(json::writeCompact(stored)).has_value());
}

} // namespace
