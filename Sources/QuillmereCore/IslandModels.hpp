#pragma once

// The shared value records of the core: what the services observe, what the store
// holds and what the state machine and the views read.
//
// Conventions for every record here:
// - Plain aggregates with public fields named as the views and services use them. Aggregate initialisation
// and
//   assignment store values unchanged; records with a normalising constructor rule get a static
//   `make(...)` factory that applies it. Records without a rule have no factory: aggregate
//   initialisation is their constructor.
// - Equality compares every field; floating fields compare numerically, so a NaN field makes a
//   record unequal even to itself.
// - `idle()` values hold strings, so they are functions returning a function-local constant (no
//   static initialisation order problem); `IslandRGBColor::defaultAccent` is a constexpr constant.
// - JSON form (all records but TransientAlertKind and TransientAlertPayload): keys are the field
//   names; optional fields are left out when empty and read as nothing when absent or null; a missing
//   or mistyped required key fails the whole record; unknown keys are ignored; values are read as
//   stored, without the factories' normalisation. `toJSON` does not throw: a non-finite number stays
//   in the value and json::writeCompact / json::writePretty raise json::EncodeError for it.
// - Formatted texts assume finite values. A non-finite or out-of-range floating value is turned into
//   an integer like a saturating cast: NaN gives 0, values beyond the 64-bit range give the nearest
//   bound. Nothing is undefined behaviour.

#include "QuillmereCore/Date.hpp"
#include "QuillmereCore/DesktopNotification.hpp"
#include "QuillmereCore/JSONSupport.hpp"
#include "QuillmereCore/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmere {

// A colour with channels in the range 0...1.
struct IslandRGBColor {
    double red = 0;
    double green = 0;
    double blue = 0;

    // Clamps each channel to 0...1; a NaN channel becomes 0.
    static IslandRGBColor make(double red, double green, double blue);

    static const IslandRGBColor defaultAccent; // (0.28, 0.62, 1.0)

    friend bool operator==(const IslandRGBColor&, const IslandRGBColor&) = default;

    json::Value toJSON(json::DateEncoding dates = json::DateEncoding::secondsSinceReference) const;
    static std::optional<IslandRGBColor>
    fromJSON(const json::Value& object, json::DateEncoding dates = json::DateEncoding::secondsSinceReference);
};

inline constexpr IslandRGBColor IslandRGBColor::defaultAccent{0.28, 0.62, 1.0};

// What the microphone and camera are doing.
struct PrivacyIndicatorState {
    bool isMicrophoneActive = false;
    bool isCameraActive = false;

    bool hasAny() const { return isMicrophoneActive || isCameraActive; }

    friend bool operator==(const PrivacyIndicatorState&, const PrivacyIndicatorState&) = default;

    json::Value toJSON(json::DateEncoding dates = json::DateEncoding::secondsSinceReference) const;
    static std::optional<PrivacyIndicatorState>
    fromJSON(const json::Value& object, json::DateEncoding dates = json::DateEncoding::secondsSinceReference);
};

// One timed line of lyrics. Identified by `id`.
struct LyricLine {
    std::int64_t id = 0;
    double timeSeconds = 0;
    std::string text;

    friend bool operator==(const LyricLine&, const LyricLine&) = default;

    json::Value toJSON(json::DateEncoding dates = json::DateEncoding::secondsSinceReference) const;
    static std::optional<LyricLine>
    fromJSON(const json::Value& object, json::DateEncoding dates = json::DateEncoding::secondsSinceReference);
};

// One of today's calendar events, formatted for display. Identified by `id`.
struct CalendarEventItem {
    std::string id;
    std::string title;
    std::string timeRange;
    std::string countdownText;
    IslandRGBColor tint;

    friend bool operator==(const CalendarEventItem&, const CalendarEventItem&) = default;

    json::Value toJSON(json::DateEncoding dates = json::DateEncoding::secondsSinceReference) const;
    static std::optional<CalendarEventItem>
    fromJSON(const json::Value& object, json::DateEncoding dates = json::DateEncoding::secondsSinceReference);
};

// One entry of the user's own to-do schedule. Identified by `id`.
struct ScheduleReminderItem {
    UUID id;
    std::string title;
    std::string timeLabel;
    bool isCompleted = false;

    friend bool operator==(const ScheduleReminderItem&, const ScheduleReminderItem&) = default;

    json::Value toJSON(json::DateEncoding dates = json::DateEncoding::secondsSinceReference) const;
    static std::optional<ScheduleReminderItem>
    fromJSON(const json::Value& object, json::DateEncoding dates = json::DateEncoding::secondsSinceReference);
};

// The call shown in the island.
struct ActiveCallSnapshot {
    bool isActive = false;
    std::string callerName;
    std::string subtitle;
    std::int64_t elapsedSeconds = 0;
    bool isMuted = false;

    // `elapsedSeconds` below 0 becomes 0.
    static ActiveCallSnapshot make(bool isActive, std::string callerName, std::string subtitle,
                                   std::int64_t elapsedSeconds, bool isMuted);
    // Not active, "FaceTime 音频", "高清通话中", 0 seconds, not muted.
    static const ActiveCallSnapshot& idle();

    // "%02d:%02d" of whole minutes (not wrapped at 60) and remaining seconds: 3725 reads 62:05.
    std::string formattedDuration() const;

    friend bool operator==(const ActiveCallSnapshot&, const ActiveCallSnapshot&) = default;

    json::Value toJSON(json::DateEncoding dates = json::DateEncoding::secondsSinceReference) const;
    static std::optional<ActiveCallSnapshot>
    fromJSON(const json::Value& object, json::DateEncoding dates = json::DateEncoding::secondsSinceReference);
};

// A recording in progress.
struct RecordingSnapshot {
    bool isActive = false;
    std::string title;
    std::int64_t elapsedSeconds = 0;

    // `elapsedSeconds` below 0 becomes 0.
    static RecordingSnapshot make(bool isActive, std::string title, std::int64_t elapsedSeconds);
    // Not active, "语音备忘录", 0 seconds.
    static const RecordingSnapshot& idle();

    // As ActiveCallSnapshot::formattedDuration.
    std::string formattedElapsed() const;

    friend bool operator==(const RecordingSnapshot&, const RecordingSnapshot&) = default;

    json::Value toJSON(json::DateEncoding dates = json::DateEncoding::secondsSinceReference) const;
    static std::optional<RecordingSnapshot>
    fromJSON(const json::Value& object, json::DateEncoding dates = json::DateEncoding::secondsSinceReference);
};

// The stopwatch.
struct StopwatchSnapshot {
    bool isActive = false;
    bool isRunning = false;
    double elapsedSeconds = 0;
    std::vector<double> laps; // newest first: the stopwatch puts each lap in front

    // `elapsedSeconds` below 0 or NaN becomes 0.
    static StopwatchSnapshot make(bool isActive, bool isRunning, double elapsedSeconds,
                                  std::vector<double> laps);
    // Not active, not running, 0 seconds, no laps.
    static const StopwatchSnapshot& idle();

    // "%02d:%02d.%02d" of minutes modulo 60, seconds modulo 60 and centiseconds, from the elapsed time
    // rounded down to whole centiseconds; hours are dropped (3725.5 reads 02:05.50).
    std::string formattedCentiseconds() const;

    friend bool operator==(const StopwatchSnapshot&, const StopwatchSnapshot&) = default;

    json::Value toJSON(json::DateEncoding dates = json::DateEncoding::secondsSinceReference) const;
    static std::optional<StopwatchSnapshot>
    fromJSON(const json::Value& object, json::DateEncoding dates = json::DateEncoding::secondsSinceReference);
};

// The now-playing track; also the payload of the media sneak-peek alert.
struct MediaPlaybackSnapshot {
    bool isActive = false;
    bool isPlaying = false;
    std::string title;
    std::string artist;
    std::string album;
    double progress = 0;
    double elapsedSeconds = 0;
    double durationSeconds = 0;
    std::string audioQualityBadge;
    IslandRGBColor accentColor;
    IslandRGBColor secondaryColor;
    std::string sourceAppName;
    std::optional<std::string> sourceBundleID;
    bool isDemoMode = false;
    std::int64_t demoTrackIndex = 0;

    // The constructor's arguments: every field, with `progress` optional. Use designated initialisers.
    struct Parameters {
        bool isActive = false;
        bool isPlaying = false;
        std::string title;
        std::string artist;
        std::string album;
        std::optional<double> progress;
        double elapsedSeconds = 0;
        double durationSeconds = 0;
        std::string audioQualityBadge;
        IslandRGBColor accentColor;
        IslandRGBColor secondaryColor;
        std::string sourceAppName;
        std::optional<std::string> sourceBundleID;
        bool isDemoMode = false;
        std::int64_t demoTrackIndex = 0;
    };
    // With d = max(duration, 1): without progress, elapsed is raised to 0 (also from NaN), lowered to
    // d, and progress = elapsed / d clamped to 0...1; with progress p, progress = p clamped (NaN gives
    // 0) and elapsed = min(elapsed, d) when elapsed > 0, else progress * d. Duration becomes d; the
    // rest is taken unchanged (colours are not clamped).
    static MediaPlaybackSnapshot make(Parameters parameters);
    // "未在播放", "播放音乐或开启内置演示曲目", duration 210, "LOSSLESS", "系统音频", ...
    static const MediaPlaybackSnapshot& idle();

    // "%d:%02d" of whole minutes and seconds of the value rounded down, raised to 0 if negative.
    std::string formattedElapsed() const;
    std::string formattedDuration() const;
    // "-" and the rule applied to durationSeconds - elapsedSeconds.
    std::string formattedRemainingNegative() const;

    friend bool operator==(const MediaPlaybackSnapshot&, const MediaPlaybackSnapshot&) = default;

    json::Value toJSON(json::DateEncoding dates = json::DateEncoding::secondsSinceReference) const;
    static std::optional<MediaPlaybackSnapshot>
    fromJSON(const json::Value& object, json::DateEncoding dates = json::DateEncoding::secondsSinceReference);
};

// The countdown timer.
struct TimerSnapshot {
    bool isActive = false;
    bool isRunning = false;
    std::int64_t totalSeconds = 0;
    std::int64_t remainingSeconds = 0;
    std::string title;

    // `totalSeconds` below 1 becomes 1; `remainingSeconds` below 0 becomes 0.
    static TimerSnapshot make(bool isActive, bool isRunning, std::int64_t totalSeconds,
                              std::int64_t remainingSeconds, std::string title);
    // Not active, not running, 1500 total, 1500 remaining, "番茄专注".
    static const TimerSnapshot& idle();

    // The fraction already elapsed: max(total - remaining, 0) / max(total, 1), clamped to 0...1.
    double progress() const;
    // "%02d:%02d" of remaining minutes (not wrapped) and seconds.
    std::string formattedRemaining() const;

    friend bool operator==(const TimerSnapshot&, const TimerSnapshot&) = default;

    json::Value toJSON(json::DateEncoding dates = json::DateEncoding::secondsSinceReference) const;
    static std::optional<TimerSnapshot>
    fromJSON(const json::Value& object, json::DateEncoding dates = json::DateEncoding::secondsSinceReference);
};

// What a transient alert shows: one of 18 cases, each with its payload. The payload types are
// the alternatives of `payload`, in case order; `mediaSneakPeek` carries a
// MediaPlaybackSnapshot directly. Build one with aggregate initialisation:
//     TransientAlertKind{TransientAlertKind::Volume{0.5f, false, "扬声器"}}
// and inspect it with tag(), is<P>(), get<P>() or std::visit on `payload`.
struct TransientAlertKind {
    struct Volume {
        float scalar = 0; // 0...1
        bool isMuted = false;
        std::string deviceName;
        friend bool operator==(const Volume&, const Volume&) = default;
    };
    struct SilentRing {
        bool isMuted = false;
        friend bool operator==(const SilentRing&, const SilentRing&) = default;
    };
    struct Brightness {
        float scalar = 0; // 0...1
        friend bool operator==(const Brightness&, const Brightness&) = default;
    };
    struct AudioDevice {
        std::string deviceName;
        std::string symbolName;
        friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
    };
    struct Bluetooth {
        std::string name;
        std::optional<std::int64_t> battery; // percent
        bool connected = false;
        std::string symbolName;
        friend bool operator==(const Bluetooth&, const Bluetooth&) = default;
    };
    struct Battery {
        std::int64_t percent = 0;
        bool isCharging = false;
        std::string deviceName;
        friend bool operator==(const Battery&, const Battery&) = default;
    };
    struct AppLaunch {
        std::string appName;
        std::string bundleID;
        bool isReady = false;
        friend bool operator==(const AppLaunch&, const AppLaunch&) = default;
    };
    struct AppSwitch {
        std::string appName;
        std::string bundleID;
        friend bool operator==(const AppSwitch&, const AppSwitch&) = default;
    };
    using MediaSneakPeek = MediaPlaybackSnapshot;
    struct AirDrop {
        std::string fileName;
        double progress = 0; // 0...1
        bool completed = false;
        friend bool operator==(const AirDrop&, const AirDrop&) = default;
    };
    struct FaceID {
        bool authenticated = false;
        friend bool operator==(const FaceID&, const FaceID&) = default;
    };
    struct IncomingCall {
        std::string caller;
        std::string subtitle;
        friend bool operator==(const IncomingCall&, const IncomingCall&) = default;
    };
    struct FocusMode {
        bool enabled = false;
        friend bool operator==(const FocusMode&, const FocusMode&) = default;
    };
    struct Clipboard {
        std::string preview;
        friend bool operator==(const Clipboard&, const Clipboard&) = default;
    };
    struct Caffeinate {
        bool enabled = false;
        friend bool operator==(const Caffeinate&, const Caffeinate&) = default;
    };
    struct TimerFinished {
        std::string title;
        friend bool operator==(const TimerFinished&, const TimerFinished&) = default;
    };
    struct ScreenUnlock {
        friend bool operator==(const ScreenUnlock&, const ScreenUnlock&) = default;
    };
    // A desktop notification on show; its icon compares by object.
    using Notification = DesktopNotification;

    // The cases, in the order of the alternatives of Payload.
    enum class Case {
        volume,
        silentRing,
        brightness,
        audioDevice,
        bluetooth,
        battery,
        appLaunch,
        appSwitch,
        mediaSneakPeek,
        airDrop,
        faceID,
        incomingCall,
        focusMode,
        clipboard,
        caffeinate,
        timerFinished,
        screenUnlock,
        notification,
    };

    using Payload = std::variant<Volume, SilentRing, Brightness, AudioDevice, Bluetooth, Battery, AppLaunch,
                                 AppSwitch, MediaSneakPeek, AirDrop, FaceID, IncomingCall, FocusMode,
                                 Clipboard, Caffeinate, TimerFinished, ScreenUnlock, Notification>;

    Payload payload;

    Case tag() const { return static_cast<Case>(payload.index()); }
    // The case's name ("volume", "mediaSneakPeek", ...).
    std::string_view caseName() const { return nameOf(tag()); }
    static std::string_view nameOf(Case alertCase);

    template <typename P> bool is() const { return std::holds_alternative<P>(payload); }
    // Nothing when the alert holds another case.
    template <typename P> const P* get() const { return std::get_if<P>(&payload); }

    // The case name, followed for kinds that name a thing by ":" and that thing's name
    // ("bluetooth:AirPods Pro", "screenUnlock").
    std::string transitionKey() const;

    // Same case and every payload value equal (a NaN payload value is unequal to itself).
    friend bool operator==(const TransientAlertKind&, const TransientAlertKind&) = default;
};

// One alert instance. Identified by `id`.
struct TransientAlertPayload {
    UUID id;
    TransientAlertKind kind;
    Date createdAt;
    double duration = 0; // seconds it stays up

    friend bool operator==(const TransientAlertPayload&, const TransientAlertPayload&) = default;
};

// One entry on the drop shelf. Identified by `id`.
struct ShelfItem {
    UUID id;
    std::string title;
    std::string kindDescription;
    std::optional<std::string> fileURLString;
    std::optional<std::string> textContent;
    Date addedAt;

    // `fileURLString` when it parses as an absolute URL, else nothing. The check is deliberately
    // minimal: the text starts with an RFC 3986 scheme (a letter, then letters, digits, "+", "-" or
    // "."), followed by ":", and holds no space and no control character (below 0x20, or 0x7F).
    // Non-ASCII text is allowed (file names); a relative reference without a scheme is refused.
    std::optional<std::string> fileURL() const;

    friend bool operator==(const ShelfItem&, const ShelfItem&) = default;

    json::Value toJSON(json::DateEncoding dates = json::DateEncoding::secondsSinceReference) const;
    static std::optional<ShelfItem>
    fromJSON(const json::Value& object, json::DateEncoding dates = json::DateEncoding::secondsSinceReference);
};

// One paired Bluetooth device. Identified by `id`.
struct BluetoothDeviceSnapshot {
    std::string id;
    std::string name;
    bool isConnected = false;
    std::optional<std::int64_t> batteryPercent;
    std::string symbolName;

    friend bool operator==(const BluetoothDeviceSnapshot&, const BluetoothDeviceSnapshot&) = default;

    json::Value toJSON(json::DateEncoding dates = json::DateEncoding::secondsSinceReference) const;
    static std::optional<BluetoothDeviceSnapshot>
    fromJSON(const json::Value& object, json::DateEncoding dates = json::DateEncoding::secondsSinceReference);
};

} // namespace quillmere
