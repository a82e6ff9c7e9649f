#pragma once

#include "QuillmereCore/Geometry.hpp"
#include "QuillmereCore/IslandModels.hpp"
#include "QuillmereCore/IslandSettings.hpp"
#include "QuillmereCore/SystemMonitorService.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace quillmere {

// ---- what the island shows ---------------------------------------------------------------------

enum class IslandSurfaceMode { hidden, idle, compact, split, alert, dropTarget, expanded };

template <> struct EnumTraits<IslandSurfaceMode> { static const std::array<IslandSurfaceMode, 7> allCases; };
std::string_view rawValue(IslandSurfaceMode mode);

// The island's main activity.
struct PrimaryActivityKind {
    enum class Case { call, recording, media, timer, telemetry, shelf, none, caffeinate };
    struct Shelf {
        std::int64_t count = 0;
        friend bool operator==(const Shelf&, const Shelf&) = default;
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Caffeinate {
        friend bool operator==(const Caffeinate&, const Caffeinate&) = default;
    };
    // In the order of Case.
    using Payload = std::variant<ActiveCallSnapshot, RecordingSnapshot, MediaPlaybackSnapshot, TimerSnapshot,
                                 SystemTelemetrySnapshot, Shelf, None, Caffeinate>;

    Payload payload = None{};

    Case tag() const { return static_cast<Case>(payload.index()); }
    template <typename P> const P* get() const { return std::get_if<P>(&payload); }

    friend bool operator==(const PrimaryActivityKind&, const PrimaryActivityKind&) = default;
};

// The second activity, shown in the droplet beside the pill.
struct SecondaryActivityKind {
    enum class Case { timer, recording, shelf, telemetry, none, caffeinate };
    struct Shelf {
        std::int64_t count = 0;
        friend bool operator==(const Shelf&, const Shelf&) = default;
    };
    struct Telemetry {
        std::int64_t cpuPercent = 0;
        friend bool operator==(const Telemetry&, const Telemetry&) = default;
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Caffeinate {
        friend bool operator==(const Caffeinate&, const Caffeinate&) = default;
    };
    // In the order of Case.
    using Payload = std::variant<TimerSnapshot, RecordingSnapshot, Shelf, Telemetry, None, Caffeinate>;

    Payload payload = None{};

    Case tag() const { return static_cast<Case>(payload.index()); }
    template <typename P> const P* get() const { return std::get_if<P>(&payload); }

    friend bool operator==(const SecondaryActivityKind&, const SecondaryActivityKind&) = default;
};

// Everything that could be shown.
struct IslandStateInput {
    IslandSettings settings;
    ActiveCallSnapshot activeCall = ActiveCallSnapshot::idle();
    RecordingSnapshot recording = RecordingSnapshot::idle();
    MediaPlaybackSnapshot media = MediaPlaybackSnapshot::idle();
    TimerSnapshot timer = TimerSnapshot::idle();
    std::optional<TransientAlertPayload> activeAlert;
    std::int64_t shelfCount = 0;
    bool isCaffeinated = false;
    SystemTelemetrySnapshot telemetry;
    PrivacyIndicatorState privacy;
    bool isExpanded = false;
    bool isHovering = false;
    bool isDraggingFilesAtTop = false;
    bool isFullscreenHidden = false;

    friend bool operator==(const IslandStateInput&, const IslandStateInput&) = default;
};

struct IslandResolvedState {
    IslandSurfaceMode surfaceMode = IslandSurfaceMode::idle;
    PrimaryActivityKind primaryActivity;
    SecondaryActivityKind secondaryActivity;

    friend bool operator==(const IslandResolvedState&, const IslandResolvedState&) = default;
};

// Decides what the island shows. Pure: the same input always gives the same state.
struct IslandStateMachine {
    static IslandResolvedState resolve(const IslandStateInput& input);

private:
    static PrimaryActivityKind resolvePrimaryActivity(const IslandStateInput& input, const IslandSettings& s);
    static SecondaryActivityKind resolveSecondaryActivity(const IslandStateInput& input,
                                                          const IslandSettings& s,
                                                          const PrimaryActivityKind& primary);
};

// ---- how large it is and where it sits ---------------------------------------------------------

inline constexpr double fixedCanvasWidth = 880;
inline constexpr double fixedCanvasHeight = 500;

// Sizes and places of the island, in global screen coordinates (origin at the bottom-left of the
// primary screen, Y up; a screen's top edge is its maximum Y).
struct IslandLayoutMetrics {
    Rect canvasRect;
    double pillWidth = 0;
    double pillHeight = 0;
    double dropletDiameter = 0;
    double dropletGap = 0;
    double topOffset = 0;
    double topEarRadius = 0;
    double bottomCornerRadius = 0;
    Rect interactiveScreenRect;
    Rect wakeSensorScreenRect;

    // Pill, gap and droplet side by side.
    double totalContentWidth() const {
        return dropletDiameter > 0 ? pillWidth + dropletGap + dropletDiameter : pillWidth;
    }

    friend bool operator==(const IslandLayoutMetrics&, const IslandLayoutMetrics&) = default;
};

struct IslandGeometryCalculator {
    static IslandLayoutMetrics compute(IslandSurfaceMode mode, const IslandSettings& settings,
                                       ExpandedTab selectedTab, const PrimaryActivityKind& primaryActivity,
                                       const PrivacyIndicatorState& privacy,
                                       const std::optional<TransientAlertKind>& alertKind,
                                       double menuBarHeight, const Rect& screenFrame);
};

} // namespace quillmere
