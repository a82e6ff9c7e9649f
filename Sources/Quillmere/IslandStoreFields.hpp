/*
 * Holds the island store's observable state. It defines one attached screen, an enum naming every
 * observable field, and a base class whose fields are generated by two macros. Each field gets a
 * const getter. The writable ones also get a setter that goes through assign, which compares the
 * new value with the stored one, stores it, and passes the field's enum value to the pure virtual
 * notify, but only on a real change. Read-only fields are written by the derived store, either
 * through assign or through its own hook setters.
 */
#pragma once

#include "QuillmereCore/IslandModels.hpp"
#include "QuillmereCore/IslandSettings.hpp"
#include "QuillmereCore/IslandStateMachine.hpp"
#include "QuillmereCore/SystemMonitorService.hpp"

#include <QImage>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// One attached screen as the island lays out on it.
struct ScreenDescriptor {
    std::uint32_t id = 0;
    std::string name;
    std::string resolutionText; // "1440 x 900"
    Rect frame;
    Rect visibleFrame;
    double menuBarHeight = 0; // at least 24
    bool isMain = false;

    // Defaulted equality compares every member, so a vector of screens is unequal whenever any
    // screen's name, resolution text, frames, menu bar height or main flag differs, and assigning
    // it then notifies availableScreens.
    friend bool operator==(const ScreenDescriptor&, const ScreenDescriptor&) = default;

    // Used when no screen is attached at all.
    static ScreenDescriptor fallback();
};

// Every observable field of the island store. Views subscribe to one change signal and look at
// which field changed.
enum class StoreField {
    // Each macro use below passes StoreField::name, so every generated field needs an enumerator
    // spelled exactly like the field, or the class does not compile.
    settings,
    selectedTab,
    isExpanded,
    isPinnedExpanded,
    isHoveringIsland,
    isHoveringWakeZone,
    isDraggingFilesAtTop,
    isFullscreenHidden,
    activeCall,
    recording,
    media,
    mediaArtwork,
    lyricLines,
    lyricsStatusNote,
    timer,
    stopwatch,
    activeAlert,
    shelfItems,
    recentClipboardSnippets,
    scheduleItems,
    calendarEvents,
    isCalendarAuthorized,
    isCaffeinated,
    isFocusModeOn,
    telemetry,
    bluetoothDevices,
    privacyState,
    currentVolume,
    isMuted,
    currentAudioDeviceName,
    currentAudioDeviceSymbol,
    resolvedState,
    layoutMetrics,
    availableScreens,
    launchAtLoginStatusText,
    launchAtLoginEnabled,
    lastStatusNote,
    notificationHistory,
    notificationServerStatus,
    isShowingNotificationHistory,
};

// Artwork compares by object: a new image is a change even when its pixels match.
using ArtworkImage = std::shared_ptr<const QImage>;

// The store's fields and their change notification. Fields whose assignment does more than store
// the value (the hooks) have their setters on the store itself.
class IslandStoreFields {
public:
    // Virtual so that deleting a derived store through a base pointer runs the derived destructor.
    virtual ~IslandStoreFields() = default;

// Expands to a public getter returning a const reference, a setter taking its value by copy and
// moving it into assign, and a protected member named with a trailing underscore. The setter name
// is passed in separately because token pasting cannot capitalise the field name. Because the
// expansion ends in protected: and the next one begins with public:, the access sections alternate
// correctly.
#define QUILLMERE_FIELD(Type, name, setter, initial)                                                         \
public:                                                                                                      \
    const Type& name() const {                                                                               \
        return name##_;                                                                                      \
    }                                                                                                        \
    void setter(Type value) {                                                                                \
        assign(name##_, std::move(value), StoreField::name);                                                 \
    }                                                                                                        \
                                                                                                             \
protected:                                                                                                   \
    Type name##_ = initial;

// Generates only the getter and the member. Code in the derived store changes these fields
// directly, so it must use assign or call notify itself, or observers never hear of the change.
#define QUILLMERE_READ_ONLY_FIELD(Type, name, initial)                                                       \
public:                                                                                                      \
    const Type& name() const {                                                                               \
        return name##_;                                                                                      \
    }                                                                                                        \
                                                                                                             \
protected:                                                                                                   \
    Type name##_ = initial;

    // Getters return references to the members, so a caller that keeps one sees every later
    // assignment in place and must copy the value to hold a snapshot.
    QUILLMERE_READ_ONLY_FIELD(IslandSettings, settings, {})
    QUILLMERE_READ_ONLY_FIELD(ExpandedTab, selectedTab, ExpandedTab::media)
    QUILLMERE_READ_ONLY_FIELD(bool, isExpanded, false)
    QUILLMERE_FIELD(bool, isPinnedExpanded, setIsPinnedExpanded, false)
    QUILLMERE_READ_ONLY_FIELD(bool, isHoveringIsland, false)
    QUILLMERE_READ_ONLY_FIELD(bool, isHoveringWakeZone, false)
    QUILLMERE_READ_ONLY_FIELD(bool, isDraggingFilesAtTop, false)
    QUILLMERE_READ_ONLY_FIELD(bool, isFullscreenHidden, false)
    QUILLMERE_FIELD(ActiveCallSnapshot, activeCall, setActiveCall, ActiveCallSnapshot::idle())
    QUILLMERE_FIELD(RecordingSnapshot, recording, setRecording, RecordingSnapshot::idle())
    QUILLMERE_FIELD(MediaPlaybackSnapshot, media, setMedia, MediaPlaybackSnapshot::idle())
    QUILLMERE_FIELD(ArtworkImage, mediaArtwork, setMediaArtwork, nullptr)
    QUILLMERE_FIELD(std::vector<LyricLine>, lyricLines, setLyricLines, {})
    QUILLMERE_FIELD(std::string, lyricsStatusNote, setLyricsStatusNote, "播放歌曲即可显示同步歌词")
    QUILLMERE_FIELD(TimerSnapshot, timer, setTimer, TimerSnapshot::idle())
    QUILLMERE_FIELD(StopwatchSnapshot, stopwatch, setStopwatch, StopwatchSnapshot::idle())
    QUILLMERE_FIELD(std::optional<TransientAlertPayload>, activeAlert, setActiveAlert, std::nullopt)
    QUILLMERE_FIELD(std::vector<ShelfItem>, shelfItems, setShelfItems, {})
    QUILLMERE_FIELD(std::vector<std::string>, recentClipboardSnippets, setRecentClipboardSnippets, {})
    QUILLMERE_FIELD(std::vector<ScheduleReminderItem>, scheduleItems, setScheduleItems, {})
    QUILLMERE_FIELD(std::vector<CalendarEventItem>, calendarEvents, setCalendarEvents, {})
    QUILLMERE_FIELD(bool, isCalendarAuthorized, setIsCalendarAuthorized, false)
    QUILLMERE_FIELD(bool, isCaffeinated, setIsCaffeinated, false)
    QUILLMERE_FIELD(bool, isFocusModeOn, setIsFocusModeOn, false)
    QUILLMERE_FIELD(SystemTelemetrySnapshot, telemetry, setTelemetry, {})
    QUILLMERE_FIELD(std::vector<BluetoothDeviceSnapshot>, bluetoothDevices, setBluetoothDevices, {})
    QUILLMERE_FIELD(PrivacyIndicatorState, privacyState, setPrivacyState, {})
    QUILLMERE_FIELD(float, currentVolume, setCurrentVolume, 0.5f)
    QUILLMERE_FIELD(bool, isMuted, setIsMuted, false)
    QUILLMERE_FIELD(std::string, currentAudioDeviceName, setCurrentAudioDeviceName, "默认输出设备")
    QUILLMERE_FIELD(std::string, currentAudioDeviceSymbol, setCurrentAudioDeviceSymbol, "speaker.wave.2.fill")
    QUILLMERE_READ_ONLY_FIELD(IslandResolvedState, resolvedState, {})
    QUILLMERE_READ_ONLY_FIELD(IslandLayoutMetrics, layoutMetrics, {})
    QUILLMERE_READ_ONLY_FIELD(std::vector<ScreenDescriptor>, availableScreens, {})
    QUILLMERE_READ_ONLY_FIELD(std::string, launchAtLoginStatusText, "未开启")
    QUILLMERE_READ_ONLY_FIELD(bool, launchAtLoginEnabled, false)
    QUILLMERE_READ_ONLY_FIELD(std::optional<std::string>, lastStatusNote, std::nullopt)
    // Recent desktop notifications, newest first (memory only).
    QUILLMERE_READ_ONLY_FIELD(std::vector<DesktopNotification>, notificationHistory, {})
    QUILLMERE_READ_ONLY_FIELD(NotificationServerStatus, notificationServerStatus, {})
    // The card shows the notification history in place of its page.
    QUILLMERE_READ_ONLY_FIELD(bool, isShowingNotificationHistory, false)

#undef QUILLMERE_FIELD
#undef QUILLMERE_READ_ONLY_FIELD

protected:
    // Stores the value and tells observers, but only when it really differs from the old one.
    template <typename T> bool assign(T& storage, T value, StoreField field) {
        // Requires T to be equality comparable. For example, calling setIsMuted(true) twice stores
        // and notifies isMuted the first time, then returns false without notifying the second
        // time.
        if (storage == value) {
            return false;
        }
        // The value is stored before notify runs, so an observer that reads the getter from inside
        // notify already sees the new value.
        storage = std::move(value);
        notify(field);
        return true;
    }

    // Runs synchronously inside assign, once per actual change, with the enumerator of the field
    // that changed.
    virtual void notify(StoreField field) = 0;
};

} // namespace quillmere
