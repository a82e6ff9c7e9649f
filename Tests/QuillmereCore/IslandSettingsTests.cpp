#include "QuillmereCore/IslandSettings.hpp"

#include <cmath>
#include <gtest/gtest.h>

using namespace quillmere;

namespace {

json::Value storedDefaults() {
    return IslandSettings{}.toJSON();
}

std::string with(const char* key, json::Value value) {
    json::Value object = storedDefaults();
    object[key] = std::move(value);
    return json::writeCompact(object);
}

std::string without(const char* key) {
    json::Value object = storedDefaults();
    object.erase(key);
    return json::writeCompact(object);
}

template <typename E> void expectRawValuesRoundTrip() {
    for (const E value : allCases<E>()) {
        EXPECT_EQ(fromRawValue<E>(rawValue(value)), value) << rawValue(value);
        EXPECT_EQ(id(value), rawValue(value));
        EXPECT_FALSE(title(value).empty());
    }
    EXPECT_FALSE(fromRawValue<E>("notch").has_value());
    EXPECT_FALSE(fromRawValue<E>("").has_value());
}

} // namespace

TEST(IslandSettings, EnumerationsReadBackFromTheirRawValues) {
    expectRawValuesRoundTrip<MountMode>();
    expectRawValuesRoundTrip<MaterialTheme>();
    expectRawValuesRoundTrip<MotionPreset>();
    expectRawValuesRoundTrip<IdleBehavior>();
    expectRawValuesRoundTrip<CompactMediaStyle>();
    expectRawValuesRoundTrip<ExpandedTab>();
    EXPECT_EQ(rawValue(MountMode::topNotch), "topNotch");
    EXPECT_EQ(allCases<ExpandedTab>().back(), ExpandedTab::controlCenter);
    EXPECT_EQ(symbolName(ExpandedTab::shelf), "tray.and.arrow.down.fill");
    EXPECT_EQ(title(ExpandedTab::controlCenter), "控制中心");
    EXPECT_EQ(springParameters(MotionPreset::snappy).response, 0.22);
    EXPECT_EQ(springParameters(MotionPreset::macSmooth).dampingFraction, 0.84);
}

TEST(IslandSettings, DefaultsSaveAsThirtyFiveKeysAndLoadBackEqual) {
    // The thirty-four of the island and the switch for desktop notifications.
    const IslandSettings defaults;
    const std::string bytes = defaults.encoded();
    EXPECT_EQ(bytes.find(' '), std::string::npos) << "compact form has no added white space";
    const auto object = json::parse(bytes);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->size(), 35u);
    EXPECT_EQ((*object)["showSystemNotifications"], true);
    EXPECT_FALSE(object->contains("preferredScreenID"));
    EXPECT_EQ((*object)["mountMode"], "floatingCapsule");
    EXPECT_EQ(IslandSettings::load(bytes), defaults);

    IslandSettings changed;
    changed.preferredScreenID = 4'000'000'000u;
    changed.mountMode = MountMode::topNotch;
    changed.hoverDelayMs = 420;
    changed.scaleFactor = 1.25;
    changed.enableClipboardWatcher = true;
    const auto changedObject = json::parse(changed.encoded());
    EXPECT_EQ(changedObject->size(), 36u);
    EXPECT_EQ(IslandSettings::load(changed.encoded()), changed);
    EXPECT_NE(changed, defaults);
}

TEST(IslandSettings, AnythingThatFailsToDecodeLoadsAsTheDefaults) {
    IslandSettings allOff;
    allOff.isEnabled = false;
    allOff.hoverToExpand = false;
    const std::string valid = allOff.encoded();
    ASSERT_EQ(IslandSettings::load(valid).isEnabled, false);
    // The stored defaults with the scale factor written as `token`, which JSON values cannot
    // express; the rest of the document stays valid, so only the token can be what fails.
    const auto scaleFactorAs = [](const std::string& token) {
        std::string text = json::writeCompact(storedDefaults());
        return text.replace(text.find("\"scaleFactor\":1"), 15, "\"scaleFactor\":" + token);
    };
    ASSERT_EQ(IslandSettings::decode(scaleFactorAs("1.5"))->scaleFactor, 1.5);

    const std::string bad[] = {
        valid.substr(0, valid.size() / 2),
        with("mountMode", "notch"),
        with("isEnabled", 1),
        with("hoverDelayMs", "280"),
        with("hoverDelayMs", 280.5),
        with("scaleFactor", "1"),
        with("preferredScreenID", -1),
        with("preferredScreenID", 4294967296LL),
        with("preferredScreenID", "main"),
        without("enableTrackpadGestures"),
        without("mountMode"),
        scaleFactorAs("NaN"),
        scaleFactorAs("Infinity"),
        "[" + valid + "]",
        "",
        "null",
    };
    for (const auto& bytes : bad) {
        EXPECT_FALSE(IslandSettings::decode(bytes).has_value()) << bytes;
        EXPECT_EQ(IslandSettings::load(bytes), IslandSettings{}) << bytes;
    }
    EXPECT_EQ(IslandSettings::load(std::nullopt), IslandSettings{});
}

TEST(IslandSettings, OptionalScreenAndUnknownKeysAreTolerated) {
    EXPECT_EQ(IslandSettings::load(with("preferredScreenID", nullptr)), IslandSettings{});
    EXPECT_EQ(IslandSettings::load(with("futureSetting", "whatever")), IslandSettings{});
    EXPECT_EQ(IslandSettings::load(with("preferredScreenID", 7)).preferredScreenID, 7u);
    EXPECT_EQ(IslandSettings::load(with("hoverDelayMs", 300.0)).hoverDelayMs, 300);
}

TEST(IslandSettings, OutOfRangeNumbersAreClampedOnLoad) {
    struct Case {
        const char* key;
        json::Value stored;
        double loaded;
    };
    const Case cases[] = {
        {"hoverDelayMs", 5, 60},          {"hoverDelayMs", 5000, 600},    {"scaleFactor", 3, 1.65},
        {"scaleFactor", 0.1, 0.85},       {"verticalOffset", -10, 0},     {"verticalOffset", 500, 80},
        {"horizontalOffset", -900, -600}, {"horizontalOffset", 900, 600}, {"metaballIntensity", 2, 1.5},
        {"metaballIntensity", -1, 0},     {"scaleFactor", 1.3, 1.3},
    };
    for (const auto& c : cases) {
        const IslandSettings loaded = IslandSettings::load(with(c.key, c.stored));
        const json::Value object = loaded.toJSON();
        EXPECT_EQ(object[c.key].get<double>(), c.loaded) << c.key << " " << c.stored;
        EXPECT_EQ(loaded.isEnabled, true) << "a clamped record keeps its other fields";
    }
}

TEST(IslandSettings, ClampedTurnsNotANumberIntoTheLowerBound) {
    IslandSettings s;
    s.scaleFactor = std::nan("");
    s.horizontalOffset = std::nan("");
    s.verticalOffset = std::nan("");
    s.metaballIntensity = std::nan("");
    EXPECT_NE(s, s) << "a NaN field makes the record unequal to itself";
    const IslandSettings c = s.clamped();
    EXPECT_EQ(c.scaleFactor, 0.85);
    EXPECT_EQ(c.horizontalOffset, -600);
    EXPECT_EQ(c.verticalOffset, 0);
    EXPECT_EQ(c.metaballIntensity, 0);
    EXPECT_THROW(s.encoded(), json::EncodeError);
}
