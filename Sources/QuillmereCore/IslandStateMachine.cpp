/*
 * Decides which surface the island shows and which activities fill it, then turns that surface
 * into point sizes and screen rectangles. resolve clamps the settings and picks a primary activity
 * by fixed priority. It then picks a second activity from a list that depends on the primary, and
 * finally chooses the mode, with drop target, expanded and alert overriding the activity-based
 * modes. IslandGeometryCalculator::compute takes a mode and the same settings, looks up an
 * unscaled size, scales and rounds it, and places the canvas and hit areas around the screen's
 * horizontal middle. Both resolve and compute clamp the settings themselves.
 */
#include "QuillmereCore/IslandStateMachine.hpp"

#include <algorithm>
#include <cmath>

namespace quillmere {

// Lists all seven modes in enum order; any lookup over allCases sees only the modes listed here.
const std::array<IslandSurfaceMode, 7> EnumTraits<IslandSurfaceMode>::allCases = {
    IslandSurfaceMode::hidden,   IslandSurfaceMode::idle,  IslandSurfaceMode::compact,
    IslandSurfaceMode::split,    IslandSurfaceMode::alert, IslandSurfaceMode::dropTarget,
    IslandSurfaceMode::expanded,
};

// Each raw text is spelled like its enumerator.
std::string_view rawValue(IslandSurfaceMode mode) {
    switch (mode) {
    case IslandSurfaceMode::hidden:
        return "hidden";
    case IslandSurfaceMode::idle:
        return "idle";
    case IslandSurfaceMode::compact:
        return "compact";
    case IslandSurfaceMode::split:
        return "split";
    case IslandSurfaceMode::alert:
        return "alert";
    case IslandSurfaceMode::dropTarget:
        return "dropTarget";
    case IslandSurfaceMode::expanded:
        return "expanded";
    }
    return "";
}

// ---- state -------------------------------------------------------------------------------------

namespace {

using Primary = PrimaryActivityKind;
using Secondary = SecondaryActivityKind;

// Both activities are left as {}, the value this file also returns for "no activity".
IslandResolvedState nothingShown(IslandSurfaceMode mode) {
    return {mode, {}, {}};
}

// The candidates of the second activity, in the primary activity's own ranking.
enum class Candidate { recording, timer, shelf, caffeinate };

// The candidate as a second activity, or `none` when it does not hold.
Secondary candidate(Candidate which, const IslandStateInput& input, const IslandSettings& s) {
    // Applies the same setting gates as the primary ranking. Timer needs enableTimerModule, and
    // shelf needs enableDropShelf plus a count above zero. Recording and caffeinate depend on no
    // setting.
    switch (which) {
    case Candidate::recording:
        if (input.recording.isActive) {
            return {input.recording};
        }
        break;
    case Candidate::timer:
        if (s.enableTimerModule && input.timer.isActive) {
            return {input.timer};
        }
        break;
    case Candidate::shelf:
        if (s.enableDropShelf && input.shelfCount > 0) {
            return {Secondary::Shelf{input.shelfCount}};
        }
        break;
    case Candidate::caffeinate:
        if (input.isCaffeinated) {
            return {Secondary::Caffeinate{}};
        }
        break;
    }
    return {};
}

} // namespace

// The first match wins, in this order: call, recording, media, timer, shelf, caffeinate,
// telemetry. For example, a call while media plays gives the call. Media can then not become the
// second activity either, because no candidate list contains it.
PrimaryActivityKind IslandStateMachine::resolvePrimaryActivity(const IslandStateInput& input,
                                                               const IslandSettings& s) {
    if (input.activeCall.isActive) {
        return {input.activeCall};
    }
    if (input.recording.isActive) {
        return {input.recording};
    }
    if (s.enableMediaModule && input.media.isActive) {
        return {input.media};
    }
    if (s.enableTimerModule && input.timer.isActive) {
        return {input.timer};
    }
    if (s.enableDropShelf && input.shelfCount > 0) {
        return {Primary::Shelf{input.shelfCount}};
    }
    if (input.isCaffeinated) {
        return {Primary::Caffeinate{}};
    }
    // Telemetry is chosen only when nothing else is active and both telemetry settings are on.
    if (s.enableTelemetryModule && s.showTelemetryInCompact) {
        return {input.telemetry};
    }
    return {};
}

SecondaryActivityKind IslandStateMachine::resolveSecondaryActivity(const IslandStateInput& input,
                                                                   const IslandSettings& s,
                                                                   const PrimaryActivityKind& primary) {
    // Each list holds only activities ranked below the primary, so the second activity never
    // repeats the first. Caffeinate appears only from media downward, so it is never paired with a
    // call or a recording.
    std::vector<Candidate> order;
    switch (primary.tag()) {
    case Primary::Case::call:
        order = {Candidate::recording, Candidate::timer, Candidate::shelf};
        break;
    case Primary::Case::recording:
        order = {Candidate::timer, Candidate::shelf};
        break;
    case Primary::Case::media:
        order = {Candidate::timer, Candidate::shelf, Candidate::caffeinate};
        break;
    case Primary::Case::timer:
        order = {Candidate::shelf, Candidate::caffeinate};
        break;
    case Primary::Case::shelf:
        order = {Candidate::caffeinate};
        break;
    // These primaries get no second activity. Telemetry and caffeinate therefore resolve as
    // compact and none as idle or hidden, unless an override mode applies.
    case Primary::Case::telemetry:
    case Primary::Case::none:
    case Primary::Case::caffeinate:
        break;
    }
    // The first candidate that holds wins. For example, media playing with an active timer and
    // three shelf items gives the timer.
    for (const Candidate which : order) {
        if (auto found = candidate(which, input, s); found.tag() != Secondary::Case::none) {
            return found;
        }
    }
    return {};
}

IslandResolvedState IslandStateMachine::resolve(const IslandStateInput& input) {
    const IslandSettings s = input.settings.clamped();
    // Being disabled, or hidden in fullscreen, beats every other mode, drags and alerts included,
    // and it also drops both activities.
    if (!s.isEnabled || (s.hideInFullscreen && input.isFullscreenHidden)) {
        return nothingShown(IslandSurfaceMode::hidden);
    }
    const PrimaryActivityKind p = resolvePrimaryActivity(input, s);
    const SecondaryActivityKind q = resolveSecondaryActivity(input, s, p);
    // Overrides are checked in this order: a file drag at the top beats expanded, and expanded
    // beats an alert. These three modes keep both activities even when the primary is none.
    if (input.isDraggingFilesAtTop && s.enableDropShelf) {
        return {IslandSurfaceMode::dropTarget, p, q};
    }
    if (input.isExpanded) {
        return {IslandSurfaceMode::expanded, p, q};
    }
    if (input.activeAlert) {
        return {IslandSurfaceMode::alert, p, q};
    }
    // With no primary the island is idle, unless autoHide is set. Even with autoHide it stays idle
    // while a privacy indicator is on or the pointer hovers.
    if (p.tag() == Primary::Case::none) {
        const bool privacyActive =
            s.enablePrivacyIndicators && (input.privacy.isMicrophoneActive || input.privacy.isCameraActive);
        const bool staysVisible =
            s.idleBehavior != IdleBehavior::autoHide || privacyActive || input.isHovering;
        return nothingShown(staysVisible ? IslandSurfaceMode::idle : IslandSurfaceMode::hidden);
    }
    // Split requires both activities; with only a primary the mode is compact.
    if (q.tag() == Secondary::Case::none) {
        return {IslandSurfaceMode::compact, p, {}};
    }
    return {IslandSurfaceMode::split, p, q};
}

// ---- geometry ----------------------------------------------------------------------------------

namespace {

// Rounds to the nearest whole point, halves away from zero.
double nearest(double value) {
    return std::round(value);
}

// Sizes are width then height in points, before scaling. No alert kind gets the same 262 by 44 as
// the plain cases at the end.
Size alertSize(const std::optional<TransientAlertKind>& kind) {
    if (!kind) {
        return {262, 44};
    }
    using Case = TransientAlertKind::Case;
    switch (kind->tag()) {
    case Case::volume:
    case Case::brightness:
        return {280, 44};
    case Case::silentRing:
        return {204, 38};
    case Case::audioDevice:
    case Case::appLaunch:
    case Case::timerFinished:
        return {316, 56};
    case Case::bluetooth:
        return {328, 62};
    case Case::battery:
        return {246, 42};
    case Case::mediaSneakPeek:
    case Case::airDrop:
        return {356, 74};
    case Case::faceID:
        // The only square alert; compute also gives it its own corner radius of 38 scaled points.
        return {156, 156};
    case Case::incomingCall:
        return {364, 78};
    case Case::notification:
        return {372, 84};
    case Case::appSwitch:
    case Case::focusMode:
    case Case::clipboard:
    case Case::caffeinate:
    case Case::screenUnlock:
        return {262, 44};
    }
    return {262, 44};
}

// droplet is a diameter that only split mode sets, to 36. Every other mode leaves it at 0, and
// compute then sets no gap either.
struct BaseSize {
    Size size;
    double droplet = 0;
};

// Returns the unscaled size for the mode; the caller multiplies it by scaleFactor and rounds it.
BaseSize baseSize(IslandSurfaceMode mode, const IslandSettings& s, ExpandedTab tab,
                  const PrimaryActivityKind& primary, double privacyExtra, double notchHeight,
                  const std::optional<TransientAlertKind>& alertKind) {
    switch (mode) {
    case IslandSurfaceMode::hidden:
        return {{110, 20}};
    case IslandSurfaceMode::idle:
        // Top-notch idle takes its height from the clamped menu-bar height, so it is 28 to 36
        // points tall. privacyExtra adds 22 to the width of every idle form while the microphone
        // or camera indicator shows.
        if (s.mountMode == MountMode::topNotch) {
            return {{184 + privacyExtra, notchHeight}};
        }
        if (s.idleBehavior == IdleBehavior::breathingDot) {
            return {{106 + privacyExtra, 34}};
        }
        return {{126 + privacyExtra, 36}};
    case IslandSurfaceMode::compact:
        switch (primary.tag()) {
        case PrimaryActivityKind::Case::media:
            switch (s.compactMediaStyle) {
            case CompactMediaStyle::sleekBottomBar:
                return {{242, 37}};
            case CompactMediaStyle::minimalFlanks:
                return {{204, 36}};
            case CompactMediaStyle::detailedProgress:
                return {{266, 38}};
            }
            break;
        case PrimaryActivityKind::Case::call:
            return {{214, 36}};
        case PrimaryActivityKind::Case::recording:
            return {{206, 36}};
        default:
            break;
        }
        // Reached by telemetry, timer, shelf and caffeinate primaries.
        return {{218, 36}};
    case IslandSurfaceMode::split:
        return {{214, 36}, 36};
    case IslandSurfaceMode::alert:
        return {alertSize(alertKind)};
    case IslandSurfaceMode::dropTarget:
        return {{364, 88}};
    case IslandSurfaceMode::expanded:
        switch (tab) {
        case ExpandedTab::media:
            // Turning on lyrics makes the media page larger, 424 by 268 instead of 416 by 202.
            return s.showLyricsInExpanded ? BaseSize{{424, 268}} : BaseSize{{416, 202}};
        case ExpandedTab::timer:
            return {{396, 162}};
        case ExpandedTab::schedule:
        case ExpandedTab::shelf:
        case ExpandedTab::controlCenter:
            return {{432, 214}};
        }
        break;
    }
    // Reached only for a value outside the enumerators.
    return {{126, 36}};
}

} // namespace

IslandLayoutMetrics IslandGeometryCalculator::compute(IslandSurfaceMode mode, const IslandSettings& settings,
                                                      ExpandedTab selectedTab,
                                                      const PrimaryActivityKind& primaryActivity,
                                                      const PrivacyIndicatorState& privacy,
                                                      const std::optional<TransientAlertKind>& alertKind,
                                                      double menuBarHeight, const Rect& screenFrame) {
    // The calculator clamps the settings itself, so scaleFactor is always between 0.85 and 1.65
    // here.
    const IslandSettings s = settings.clamped();
    const double scale = s.scaleFactor;
    const bool floating = s.mountMode == MountMode::floatingCapsule;

    IslandLayoutMetrics m;
    m.topOffset = floating ? s.verticalOffset : 0;
    const double privacyExtra =
        s.enablePrivacyIndicators && (privacy.isMicrophoneActive || privacy.isCameraActive) ? 22 : 0;
    // At least 28, at most 36; a height that is not a number reads as a full notch.
    const double notchHeight = std::isnan(menuBarHeight) ? 36 : std::clamp(menuBarHeight, 28.0, 36.0);

    const BaseSize base =
        baseSize(mode, s, selectedTab, primaryActivity, privacyExtra, notchHeight, alertKind);
    // For example, at scale 1.2 the sleekBottomBar compact media pill is 242 × 1.2 = 290.4,
    // rounded to 290, by 37 × 1.2 = 44.4, rounded to 44.
    m.pillWidth = nearest(scale * base.size.width);
    m.pillHeight = nearest(scale * base.size.height);
    m.dropletDiameter = nearest(scale * base.droplet);
    // For split at scale 1.2, the droplet is 43.2, rounded to 43, and the gap is 12.
    m.dropletGap = m.dropletDiameter > 0 ? nearest(scale * 10) : 0;

    const double h = m.pillHeight;
    switch (mode) {
    case IslandSurfaceMode::hidden:
    case IslandSurfaceMode::idle:
    case IslandSurfaceMode::compact:
    case IslandSurfaceMode::split:
        // Floating pills get fully round ends, half their height. Notch-mounted ones are capped at
        // 18 scaled points. For example, height 36 at scale 1 gives min(19.44, 18) = 18.
        m.bottomCornerRadius = floating ? h * 0.5 : std::min(h * 0.54, scale * 18);
        break;
    case IslandSurfaceMode::alert:
        m.bottomCornerRadius = alertKind && alertKind->tag() == TransientAlertKind::Case::faceID
                                   ? scale * 38
                                   : std::min(h * 0.5, scale * 26);
        break;
    case IslandSurfaceMode::dropTarget:
        m.bottomCornerRadius = scale * 28;
        break;
    case IslandSurfaceMode::expanded:
        m.bottomCornerRadius = scale * 34;
        break;
    }
    // The ear radius is an unscaled 14 and applies only to a visible notch-mounted island.
    m.topEarRadius = !floating && mode != IslandSurfaceMode::hidden ? 14 : 0;

    // The centre line is the screen's middle plus horizontalOffset, kept 400 points inside each
    // edge. For example, a frame from 0 to 1440 with offset 600 gives 1320, pulled back to 1040.
    // On screens under 800 wide, the right limit is applied last and wins.
    double c = screenFrame.midX() + s.horizontalOffset;
    c = std::max(c, screenFrame.minX() + 400);
    c = std::min(c, screenFrame.maxX() - 400);

    const double top = screenFrame.maxY();
    // The canvas has a fixed size and its top sits at the screen's maxY. Its size never depends on
    // the mode; only its rounded origin moves with c.
    m.canvasRect = {nearest(c - fixedCanvasWidth / 2), nearest(top - fixedCanvasHeight), fixedCanvasWidth,
                    fixedCanvasHeight};
    // For a hidden island, interactiveScreenRect keeps the value it had in the fresh metrics.
    if (mode != IslandSurfaceMode::hidden) {
        const double w = m.totalContentWidth();
        // This is the content rect padded by 8 on the left, right and bottom. Upward it reaches
        // into the top offset by at most 8 points. For example, a floating island with
        // verticalOffset 3 is pillHeight + 3 + 8 tall.
        m.interactiveScreenRect = {c - w * 0.5 - 8, top - m.topOffset - m.pillHeight - 8, w + 16,
                                   m.pillHeight + std::min(m.topOffset, 8.0) + 8};
    }
    // Set in every mode, hidden included: a strip 176 by 14 along the screen's top edge, centred
    // on c.
    m.wakeSensorScreenRect = {c - 88, top - 14, 176, 14};
    return m;
}

} // namespace quillmere
