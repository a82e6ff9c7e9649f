#pragma once

#include "QuillmereCore/JSONSupport.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

enum class MountMode { floatingCapsule, topNotch };
enum class MaterialTheme { pitchBlack, liquidGlass, hybridAdaptive };
enum class MotionPreset { iosBouncy, macSmooth, snappy };
enum class IdleBehavior { compactPill, breathingDot, autoHide };
enum class CompactMediaStyle { sleekBottomBar, minimalFlanks, detailedProgress };
// The pages of the expanded card, in page order.
enum class ExpandedTab { media, timer, schedule, shelf, controlCenter };

// Per-enumeration facts: raw value (= case name = id), every case in order and the texts the
// manager console shows. `fromRawValue` gives nothing for a text that is not a raw value.
template <typename E> struct EnumTraits;

#define QUILLMERE_ENUM_TRAITS(E, N)                                                                          \
    template <> struct EnumTraits<E> { static const std::array<E, N> allCases; };                            \
    std::string_view rawValue(E value);                                                                      \
    std::string_view title(E value);                                                                         \
    inline std::string_view id(E value) {                                                                    \
        return rawValue(value);                                                                              \
    }

QUILLMERE_ENUM_TRAITS(MountMode, 2)
QUILLMERE_ENUM_TRAITS(MaterialTheme, 3)
QUILLMERE_ENUM_TRAITS(MotionPreset, 3)
QUILLMERE_ENUM_TRAITS(IdleBehavior, 3)
QUILLMERE_ENUM_TRAITS(CompactMediaStyle, 3)
QUILLMERE_ENUM_TRAITS(ExpandedTab, 5)
#undef QUILLMERE_ENUM_TRAITS

template <typename E> const auto& allCases() {
    return EnumTraits<E>::allCases;
}

template <typename E> std::optional<E> fromRawValue(std::string_view text) {
    for (const E value : EnumTraits<E>::allCases) {
        if (rawValue(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

std::string_view subtitle(MountMode value);
std::string_view subtitle(MaterialTheme value);
std::string_view symbolName(ExpandedTab value);

// Spring used wherever the island animates with the user's preset.
struct SpringParameters {
    double response = 0;
    double dampingFraction = 0;
};
SpringParameters springParameters(MotionPreset value);

// The user's preferences. Constructing with no arguments gives the defaults.
struct IslandSettings {
    bool isEnabled = true;
    MountMode mountMode = MountMode::floatingCapsule;
    MaterialTheme materialTheme = MaterialTheme::hybridAdaptive;
    MotionPreset motionPreset = MotionPreset::iosBouncy;
    IdleBehavior idleBehavior = IdleBehavior::compactPill;
    CompactMediaStyle compactMediaStyle = CompactMediaStyle::sleekBottomBar;
    std::optional<std::uint32_t> preferredScreenID;
    double scaleFactor = 1.0;
    double horizontalOffset = 0;
    double verticalOffset = 3;
    bool hoverToExpand = true;
    std::int64_t hoverDelayMs = 280;
    double metaballIntensity = 1.0;
    bool ambientGlowEnabled = true;
    bool hideInFullscreen = true;
    bool hideDockIconWhenClosed = false;
    bool hotKeysEnabled = true;
    bool enableMediaModule = true;
    bool enableAudioHUD = true;
    bool enableBluetoothHUD = true;
    bool enableTimerModule = true;
    bool enableDropShelf = true;
    bool enableTelemetryModule = true;
    bool showTelemetryInCompact = false;
    bool enableClipboardWatcher = false;
    bool showIdleClock = false;
    bool showLyricsInExpanded = false;
    bool enableMediaSneakPeek = true;
    bool enableAppLaunchHUD = true;
    bool enableAppSwitchHUD = true;
    bool showHardwareLensDetail = true;
    bool enablePrivacyIndicators = true;
    bool enableScreenUnlockHUD = true;
    bool enableBrightnessHUD = true;
    bool enableTrackpadGestures = true;
    // Serve the session's desktop notifications as island banners. Stored under its own name;
    // settings written before it existed load with it on.
    bool showSystemNotifications = true;

    // A copy with the five numeric settings forced into their ranges.
    IslandSettings clamped() const;

    friend bool operator==(const IslandSettings&, const IslandSettings&) = default;

    // The stored form: one compact JSON object. Throws json::EncodeError for a non-finite number.
    json::Value toJSON() const;
    std::string encoded() const;
    // Strict: any missing key (but preferredScreenID), wrong type or unknown enumeration text
    // gives nothing. Values are taken as stored, not clamped.
    static std::optional<IslandSettings> fromJSON(const json::Value& object);
    static std::optional<IslandSettings> decode(std::string_view data);

    // What the store loads at start: the defaults when there is no data or it does not decode,
    // otherwise the decoded record, clamped.
    static IslandSettings load(const std::optional<std::string>& data);
};

// The key under which the settings live in the defaults store.
inline constexpr std::string_view settingsDefaultsKey = "com.varnholt.quillmere.settings.v3";

} // namespace quillmere
