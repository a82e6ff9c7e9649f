#include "QuillmereCore/IslandModels.hpp"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quillmere {

namespace {

double clampUnit(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return std::clamp(value, 0.0, 1.0);
}

// A double rounded down to a 64-bit integer without undefined behaviour: NaN gives 0, values
// beyond the range (infinities included) give the nearest bound.
std::int64_t floorToInt64(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double floored = std::floor(value);
    constexpr double twoTo63 = 9223372036854775808.0;
    if (floored >= twoTo63) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (floored < -twoTo63) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(floored);
}

// "%02d:%02d" of whole minutes (truncated, not wrapped) and the remaining seconds.
std::string zeroPaddedMinutesSeconds(std::int64_t seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64, seconds / 60, seconds % 60);
    return buffer;
}

// The media rule: rounded down, raised to 0, "%d:%02d".
std::string minutesSeconds(double value) {
    const std::int64_t seconds = std::max<std::int64_t>(floorToInt64(value), 0);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%" PRId64 ":%02" PRId64, seconds / 60, seconds % 60);
    return buffer;
}

} // namespace

// ---- IslandRGBColor ----------------------------------------------------------------------------

IslandRGBColor IslandRGBColor::make(double red, double green, double blue) {
    return IslandRGBColor{clampUnit(red), clampUnit(green), clampUnit(blue)};
}

// ---- ActiveCallSnapshot ------------------------------------------------------------------------

ActiveCallSnapshot ActiveCallSnapshot::make(bool isActive, std::string callerName, std::string subtitle,
                                            std::int64_t elapsedSeconds, bool isMuted) {
    return ActiveCallSnapshot{isActive, std::move(callerName), std::move(subtitle),
                              std::max<std::int64_t>(elapsedSeconds, 0), isMuted};
}

const ActiveCallSnapshot& ActiveCallSnapshot::idle() {
    static const ActiveCallSnapshot value{false, "FaceTime 音频", "高清通话中", 0, false};
    return value;
}

std::string ActiveCallSnapshot::formattedDuration() const {
    return zeroPaddedMinutesSeconds(elapsedSeconds);
}

// ---- RecordingSnapshot -------------------------------------------------------------------------

RecordingSnapshot RecordingSnapshot::make(bool isActive, std::string title, std::int64_t elapsedSeconds) {
    return RecordingSnapshot{isActive, std::move(title), std::max<std::int64_t>(elapsedSeconds, 0)};
}

const RecordingSnapshot& RecordingSnapshot::idle() {
    static const RecordingSnapshot value{false, "语音备忘录", 0};
    return value;
}

std::string RecordingSnapshot::formattedElapsed() const {
    return zeroPaddedMinutesSeconds(elapsedSeconds);
}

// ---- StopwatchSnapshot -------------------------------------------------------------------------

StopwatchSnapshot StopwatchSnapshot::make(bool isActive, bool isRunning, double elapsedSeconds,
                                          std::vector<double> laps) {
    const double elapsed = std::isnan(elapsedSeconds) || elapsedSeconds < 0 ? 0.0 : elapsedSeconds;
    return StopwatchSnapshot{isActive, isRunning, elapsed, std::move(laps)};
}

const StopwatchSnapshot& StopwatchSnapshot::idle() {
    static const StopwatchSnapshot value{false, false, 0, {}};
    return value;
}

std::string StopwatchSnapshot::formattedCentiseconds() const {
    const std::int64_t c = floorToInt64(elapsedSeconds * 100);
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ".%02" PRId64, (c / 6000) % 60,
                  (c / 100) % 60, c % 100);
    return buffer;
}

// ---- MediaPlaybackSnapshot ---------------------------------------------------------------------

MediaPlaybackSnapshot MediaPlaybackSnapshot::make(Parameters p) {
    // std::max returns its first argument when the second is NaN, so a NaN duration gives 1.
    const double d = std::max(1.0, p.durationSeconds);
    double progress = 0;
    double elapsed = 0;
    if (!p.progress) {
        elapsed = std::isnan(p.elapsedSeconds) || p.elapsedSeconds < 0 ? 0.0 : p.elapsedSeconds;
        elapsed = std::min(elapsed, d);
        progress = clampUnit(elapsed / d);
    } else {
        progress = clampUnit(*p.progress);
        elapsed = p.elapsedSeconds > 0 ? std::min(p.elapsedSeconds, d) : progress * d;
    }
    return MediaPlaybackSnapshot{
        .isActive = p.isActive,
        .isPlaying = p.isPlaying,
        .title = std::move(p.title),
        .artist = std::move(p.artist),
        .album = std::move(p.album),
        .progress = progress,
        .elapsedSeconds = elapsed,
        .durationSeconds = d,
        .audioQualityBadge = std::move(p.audioQualityBadge),
        .accentColor = p.accentColor,
        .secondaryColor = p.secondaryColor,
        .sourceAppName = std::move(p.sourceAppName),
        .sourceBundleID = std::move(p.sourceBundleID),
        .isDemoMode = p.isDemoMode,
        .demoTrackIndex = p.demoTrackIndex,
    };
}

const MediaPlaybackSnapshot& MediaPlaybackSnapshot::idle() {
    static const MediaPlaybackSnapshot value{
        .isActive = false,
        .isPlaying = false,
        .title = "未在播放",
        .artist = "播放音乐或开启内置演示曲目",
        .album = "",
        .progress = 0,
        .elapsedSeconds = 0,
        .durationSeconds = 210,
        .audioQualityBadge = "LOSSLESS",
        .accentColor = {0.28, 0.62, 1.0},
        .secondaryColor = {0.62, 0.36, 0.98},
        .sourceAppName = "系统音频",
        .sourceBundleID = std::nullopt,
        .isDemoMode = false,
        .demoTrackIndex = 0,
    };
    return value;
}

std::string MediaPlaybackSnapshot::formattedElapsed() const {
    return minutesSeconds(elapsedSeconds);
}

std::string MediaPlaybackSnapshot::formattedDuration() const {
    return minutesSeconds(durationSeconds);
}

std::string MediaPlaybackSnapshot::formattedRemainingNegative() const {
    // Appending, rather than "-" + text, sidesteps a false -Wrestrict in GCC 12's optimiser.
    std::string text = "-";
    text += minutesSeconds(durationSeconds - elapsedSeconds);
    return text;
}

// ---- TimerSnapshot -----------------------------------------------------------------------------

TimerSnapshot TimerSnapshot::make(bool isActive, bool isRunning, std::int64_t totalSeconds,
                                  std::int64_t remainingSeconds, std::string title) {
    return TimerSnapshot{isActive, isRunning, std::max<std::int64_t>(totalSeconds, 1),
                         std::max<std::int64_t>(remainingSeconds, 0), std::move(title)};
}

const TimerSnapshot& TimerSnapshot::idle() {
    static const TimerSnapshot value{false, false, 1500, 1500, "番茄专注"};
    return value;
}

double TimerSnapshot::progress() const {
    // In floating point: the integer difference could overflow for extreme assigned values.
    const double elapsed =
        std::max(static_cast<double>(totalSeconds) - static_cast<double>(remainingSeconds), 0.0);
    const double total = std::max(static_cast<double>(totalSeconds), 1.0);
    return std::clamp(elapsed / total, 0.0, 1.0);
}

std::string TimerSnapshot::formattedRemaining() const {
    return zeroPaddedMinutesSeconds(remainingSeconds);
}

// ---- TransientAlertKind ------------------------------------------------------------------------

static_assert(std::variant_size_v<TransientAlertKind::Payload> == 18);
static_assert(static_cast<std::size_t>(TransientAlertKind::Case::notification) == 17);

std::string_view TransientAlertKind::nameOf(Case alertCase) {
    static constexpr std::array<std::string_view, 18> names{
        "volume",    "silentRing", "brightness",     "audioDevice",   "bluetooth",    "battery",
        "appLaunch", "appSwitch",  "mediaSneakPeek", "airDrop",       "faceID",       "incomingCall",
        "focusMode", "clipboard",  "caffeinate",     "timerFinished", "screenUnlock", "notification",
    };
    const auto index = static_cast<std::size_t>(alertCase);
    return index < names.size() ? names[index] : std::string_view{};
}

std::string TransientAlertKind::transitionKey() const {
    const auto named = [this](const std::string& thing) {
        std::string key(caseName());
        key += ':';
        key += thing;
        return key;
    };
    if (const auto* p = get<Bluetooth>()) {
        return named(p->name);
    }
    if (const auto* p = get<Battery>()) {
        return named(p->deviceName);
    }
    if (const auto* p = get<AppLaunch>()) {
        return named(p->bundleID);
    }
    if (const auto* p = get<AppSwitch>()) {
        return named(p->bundleID);
    }
    if (const auto* p = get<AirDrop>()) {
        return named(p->fileName);
    }
    if (const auto* p = get<IncomingCall>()) {
        return named(p->caller);
    }
    if (const auto* p = get<TimerFinished>()) {
        return named(p->title);
    }
    if (const auto* p = get<Notification>()) {
        // Replacing a notification updates its banner in place.
        return named(std::to_string(p->id));
    }
    return std::string(caseName());
}

// ---- ShelfItem ---------------------------------------------------------------------------------

std::optional<std::string> ShelfItem::fileURL() const {
    if (!fileURLString) {
        return std::nullopt;
    }
    const std::string& text = *fileURLString;
    const auto isAlpha = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isDigit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !isAlpha(static_cast<unsigned char>(text[0]))) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F) {
            return std::nullopt;
        }
    }
    return text;
}

} // namespace quillmere
