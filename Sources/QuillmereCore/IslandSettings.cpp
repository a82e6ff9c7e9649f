/*
 * Gives each settings enumeration its stored raw text, title and extra text, maps each motion
 * preset to spring numbers, and converts IslandSettings to JSON and back. Each enumeration reads
 * its texts from a constant table indexed by the enumerator's integer value, so table rows must
 * follow the enum's declaration order. One template, forEachField, lists the stored keys. toJSON
 * writes through it and fromJSON reads through it, while showSystemNotifications is handled apart
 * as an optional key. load chains decode, fromJSON and clamped, and falls back to the defaults
 * when data is absent or does not decode.
 */
#include "QuillmereCore/IslandSettings.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace quillmere {

// ---- enumerations ----------------------------------------------------------------------------

namespace {

// One row per enumerator. raw is the stored text and also what id() returns, and title is the
// shown label.
struct CaseTexts {
    std::string_view raw;
    std::string_view title;
    std::string_view extra; // subtitle or symbol name, where the enumeration has one
};

// Rows are in enumerator order, because texts() indexes this array by the enumerator's integer
// value. Row 0 must therefore belong to floatingCapsule.
constexpr CaseTexts mountModeTexts[] = {
    {"floatingCapsule", "iPhone 悬浮胶囊", "1:1 复刻 iPhone 16 Pro 悬浮灵动胶囊，内置双光学微纹"},
    {"topNotch", "屏幕贴顶融合刘海", "贴合屏幕最顶边（精确对齐菜单栏高度），带 14pt 反向内凹弧耳"},
};
constexpr CaseTexts materialThemeTexts[] = {
    {"pitchBlack", "官方曜石纯黑", "纯正 OLED 曜石黑外壳与 1pt 连续高光玻璃描边"},
    {"liquidGlass", "macOS 液态玻璃", "整体采用液态玻璃光学折射与流体融合"},
    {"hybridAdaptive", "官方黑底 × 液态玻璃控件", "1:1 iOS 官方纯黑岛身 + 内部全套液态玻璃控件"},
};
// This table and the next two have no extra text, and nothing in this file reads the extra field
// of these three tables.
constexpr CaseTexts motionPresetTexts[] = {
    {"iosBouncy", "iOS 官方 Q 弹", ""},
    {"macSmooth", "macOS 丝滑阻尼", ""},
    {"snappy", "极速跟手", ""},
};
constexpr CaseTexts idleBehaviorTexts[] = {
    {"compactPill", "常驻官方 126×36 隐匿胶囊", ""},
    {"breathingDot", "极简微光待机胶囊", ""},
    {"autoHide", "智能隐身（悬停或事件唤醒）", ""},
};
constexpr CaseTexts compactMediaStyleTexts[] = {
    {"sleekBottomBar", "灵动底栏流光进度条（推荐）", ""},
    {"minimalFlanks", "iOS 纯净双翼（仅封面 + 频谱）", ""},
    {"detailedProgress", "完整歌名 + 时间 + 进度条", ""},
};
// The third field here is a symbol name, read by symbolName(). Row order matches the page order of
// ExpandedTab.
constexpr CaseTexts expandedTabTexts[] = {
    {"media", "正在播放", "music.note"},       {"timer", "计时", "timer"},
    {"schedule", "日程", "calendar"},          {"shelf", "暂存架", "tray.and.arrow.down.fill"},
    {"controlCenter", "控制中心", "switch.2"},
};

// Casts the enumerator to int and uses it as the row index. For example, MountMode::topNotch has
// value 1 and gets the second row.
const CaseTexts& texts(MountMode v) {
    return mountModeTexts[static_cast<int>(v)];
}
const CaseTexts& texts(MaterialTheme v) {
    return materialThemeTexts[static_cast<int>(v)];
}
const CaseTexts& texts(MotionPreset v) {
    return motionPresetTexts[static_cast<int>(v)];
}
const CaseTexts& texts(IdleBehavior v) {
    return idleBehaviorTexts[static_cast<int>(v)];
}
const CaseTexts& texts(CompactMediaStyle v) {
    return compactMediaStyleTexts[static_cast<int>(v)];
}
const CaseTexts& texts(ExpandedTab v) {
    return expandedTabTexts[static_cast<int>(v)];
}

} // namespace

// Builds allCases by casting 0 to N-1 to E, where N is the table's row count, so enumerators must
// be numbered consecutively from zero as they are. If a table's row count differs from the N in
// the header, the defined array type no longer matches the declared one and this fails to compile.
// rawValue and title read the matching row.
#define QUILLMERE_ENUM_DEFINITIONS(E, ...)                                                                   \
    const std::array<E, std::size(__VA_ARGS__)> EnumTraits<E>::allCases = [] {                               \
        std::array<E, std::size(__VA_ARGS__)> cases{};                                                       \
        for (std::size_t i = 0; i < cases.size(); ++i) {                                                     \
            cases[i] = static_cast<E>(i);                                                                    \
        }                                                                                                    \
        return cases;                                                                                        \
    }();                                                                                                     \
    std::string_view rawValue(E value) {                                                                     \
        return texts(value).raw;                                                                             \
    }                                                                                                        \
    std::string_view title(E value) {                                                                        \
        return texts(value).title;                                                                           \
    }

// fromJSON finds enums through fromRawValue, which compares against these raw texts. Changing a
// raw text therefore makes settings stored under the old text fail to decode, and load then falls
// back to the defaults.
QUILLMERE_ENUM_DEFINITIONS(MountMode, mountModeTexts)
QUILLMERE_ENUM_DEFINITIONS(MaterialTheme, materialThemeTexts)
QUILLMERE_ENUM_DEFINITIONS(MotionPreset, motionPresetTexts)
QUILLMERE_ENUM_DEFINITIONS(IdleBehavior, idleBehaviorTexts)
QUILLMERE_ENUM_DEFINITIONS(CompactMediaStyle, compactMediaStyleTexts)
QUILLMERE_ENUM_DEFINITIONS(ExpandedTab, expandedTabTexts)
#undef QUILLMERE_ENUM_DEFINITIONS

std::string_view subtitle(MountMode value) {
    // subtitle and symbolName both read the extra column. Only these three enumerations fill it
    // with text.
    return texts(value).extra;
}
std::string_view subtitle(MaterialTheme value) {
    return texts(value).extra;
}
std::string_view symbolName(ExpandedTab value) {
    return texts(value).extra;
}

// Returns response first and dampingFraction second, matching the member order of
// SpringParameters. For example, snappy gives a response of 0.22 and a damping of 0.82.
SpringParameters springParameters(MotionPreset value) {
    switch (value) {
    case MotionPreset::iosBouncy:
        return {0.36, 0.72};
    case MotionPreset::macSmooth:
        return {0.32, 0.84};
    case MotionPreset::snappy:
        return {0.22, 0.82};
    }
    // Reached only for a value outside the three enumerators, and it repeats the iosBouncy
    // numbers.
    return {0.36, 0.72};
}

// ---- the record ------------------------------------------------------------------------------

namespace {

// The one list of stored fields, shared by the writer and the reader so the two cannot drift.
template <typename Settings, typename Visitor> void forEachField(Settings& s, Visitor&& visit) {
    // The key strings are the stored JSON names. Both visitors see fields in this order, and
    // fromJSON stops trying later keys after the first one fails.
    visit("isEnabled", s.isEnabled);
    visit("mountMode", s.mountMode);
    visit("materialTheme", s.materialTheme);
    visit("motionPreset", s.motionPreset);
    visit("idleBehavior", s.idleBehavior);
    visit("compactMediaStyle", s.compactMediaStyle);
    // This is the only optional member. Both visitors treat std::optional<std::uint32_t>
    // specially, so toJSON leaves out an empty value and fromJSON accepts a missing key.
    visit("preferredScreenID", s.preferredScreenID);
    visit("scaleFactor", s.scaleFactor);
    visit("horizontalOffset", s.horizontalOffset);
    visit("verticalOffset", s.verticalOffset);
    visit("hoverToExpand", s.hoverToExpand);
    visit("hoverDelayMs", s.hoverDelayMs);
    visit("metaballIntensity", s.metaballIntensity);
    visit("ambientGlowEnabled", s.ambientGlowEnabled);
    visit("hideInFullscreen", s.hideInFullscreen);
    visit("hideDockIconWhenClosed", s.hideDockIconWhenClosed);
    visit("hotKeysEnabled", s.hotKeysEnabled);
    visit("enableMediaModule", s.enableMediaModule);
    visit("enableAudioHUD", s.enableAudioHUD);
    visit("enableBluetoothHUD", s.enableBluetoothHUD);
    visit("enableTimerModule", s.enableTimerModule);
    visit("enableDropShelf", s.enableDropShelf);
    visit("enableTelemetryModule", s.enableTelemetryModule);
    visit("showTelemetryInCompact", s.showTelemetryInCompact);
    visit("enableClipboardWatcher", s.enableClipboardWatcher);
    visit("showIdleClock", s.showIdleClock);
    visit("showLyricsInExpanded", s.showLyricsInExpanded);
    visit("enableMediaSneakPeek", s.enableMediaSneakPeek);
    visit("enableAppLaunchHUD", s.enableAppLaunchHUD);
    visit("enableAppSwitchHUD", s.enableAppSwitchHUD);
    visit("showHardwareLensDetail", s.showHardwareLensDetail);
    visit("enablePrivacyIndicators", s.enablePrivacyIndicators);
    visit("enableScreenUnlockHUD", s.enableScreenUnlockHUD);
    visit("enableBrightnessHUD", s.enableBrightnessHUD);
    visit("enableTrackpadGestures", s.enableTrackpadGestures);
}

// Selects the branch that stores an enum member as its raw text instead of a number.
template <typename T> constexpr bool isSettingsEnum = std::is_enum_v<T>;

// Clamps value into low..high. std::max and std::min would pass NaN straight through, so NaN is
// mapped to low instead. For example, (2.0, 0.85, 1.65) gives 1.65, and NaN gives 0.85.
double clampRaising(double value, double low, double high) {
    if (std::isnan(value)) {
        return low;
    }
    return std::min(std::max(value, low), high);
}

} // namespace

// Copies every field, then bounds only the five numbers; booleans, enums and the screen ID are
// kept as stored.
IslandSettings IslandSettings::clamped() const {
    IslandSettings copy = *this;
    copy.scaleFactor = clampRaising(scaleFactor, 0.85, 1.65);
    copy.horizontalOffset = clampRaising(horizontalOffset, -600, 600);
    copy.verticalOffset = clampRaising(verticalOffset, 0, 80);
    // hoverDelayMs is an integer, so std::clamp is used without a NaN check. For example, 30
    // becomes 60 and 900 becomes 600.
    copy.hoverDelayMs = std::clamp<std::int64_t>(hoverDelayMs, 60, 600);
    copy.metaballIntensity = clampRaising(metaballIntensity, 0, 1.5);
    return copy;
}

json::Value IslandSettings::toJSON() const {
    json::Value object = json::Value::object();
    // Starts from an empty object and adds one key per visited field, in forEachField's order.
    forEachField(*this, [&](const char* key, const auto& field) {
        using T = std::decay_t<decltype(field)>;
        // An empty preferredScreenID writes no key at all, not a null.
        if constexpr (std::is_same_v<T, std::optional<std::uint32_t>>) {
            if (field) {
                object[key] = *field;
            }
        } else if constexpr (isSettingsEnum<T>) {
            // Enums are written as their raw text, so MotionPreset::snappy is stored as "snappy".
            object[key] = std::string(rawValue(field));
        } else {
            object[key] = field;
        }
    });
    // Written outside the shared list because fromJSON reads this key separately, as an optional
    // one.
    object["showSystemNotifications"] = showSystemNotifications;
    return object;
}

std::string IslandSettings::encoded() const {
    return json::writeCompact(toJSON());
}

// Anything other than an object gives nothing at once. result starts at the defaults, and the
// visitor overwrites each field. After a failure, ok stays false and the remaining fields are
// skipped.
std::optional<IslandSettings> IslandSettings::fromJSON(const json::Value& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    IslandSettings result;
    bool ok = true;
    forEachField(result, [&](const char* key, auto& field) {
        using T = std::decay_t<decltype(field)>;
        if (!ok) {
            return;
        }
        if constexpr (std::is_same_v<T, std::optional<std::uint32_t>>) {
            // The value is read as 64 bits first so that out-of-range numbers are caught before
            // the cast. For example, -1 or 4294967296 set ok to false.
            std::optional<std::int64_t> wide;
            ok = json::readOptional(object, key, wide) && (!wide || (*wide >= 0 && *wide <= 0xFFFFFFFFLL));
            field = wide ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*wide)) : std::nullopt;
        } else if constexpr (isSettingsEnum<T>) {
            std::string text;
            // A failed read and a text that matches no raw value both leave value empty, and
            // either one fails the whole decode.
            const auto value = json::read(object, key, text) ? fromRawValue<T>(text) : std::nullopt;
            ok = value.has_value();
            if (ok) {
                field = *value;
            }
        } else {
            // For bool, double and int64 members, json::read's result alone decides ok.
            ok = json::read(object, key, field);
        }
    });
    // Optional, unlike the keys above: settings saved before it existed must keep loading.
    std::optional<bool> notifications;
    // The && keeps any earlier failure. When the key is absent, value_or gives true, which matches
    // the member's default.
    ok = ok && json::readOptional(object, "showSystemNotifications", notifications);
    result.showSystemNotifications = notifications.value_or(true);
    return ok ? std::optional<IslandSettings>(result) : std::nullopt;
}

// Text that does not parse gives nothing, the same result as a record that fromJSON rejects.
std::optional<IslandSettings> IslandSettings::decode(std::string_view data) {
    const auto parsed = json::parse(data);
    return parsed ? fromJSON(*parsed) : std::nullopt;
}

// Only the decoded branch is clamped. The defaults need no clamping because they are already
// inside every range: scale 1.0, offsets 0 and 3, delay 280 and intensity 1.0.
IslandSettings IslandSettings::load(const std::optional<std::string>& data) {
    if (!data) {
        return IslandSettings{};
    }
    const auto decoded = decode(*data);
    return decoded ? decoded->clamped() : IslandSettings{};
}

} // namespace quillmere
