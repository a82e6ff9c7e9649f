#pragma once

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "Quillmere/IslandStoreFields.hpp"
#include "Quillmere/Platform/ApplicationActivator.hpp"
#include "Quillmere/Platform/AudioOutput.hpp"
#include "Quillmere/Platform/DefaultsStore.hpp"
#include "Quillmere/Platform/FileChooser.hpp"
#include "Quillmere/Platform/HttpClient.hpp"
#include "Quillmere/Platform/LoginItem.hpp"
#include "Quillmere/Platform/Scheduler.hpp"
#include "Quillmere/Platform/Screens.hpp"
#include "Quillmere/Platform/WindowList.hpp"
#include "Quillmere/Services/AppLifecycleMonitorService.hpp"
#include "Quillmere/Services/BluetoothMonitorService.hpp"
#include "Quillmere/Services/CoreAudioMonitor.hpp"
#include "Quillmere/Services/DropShelfService.hpp"
#include "Quillmere/Services/HotKeyService.hpp"
#include "Quillmere/Services/LyricsService.hpp"
#include "Quillmere/Services/MediaMonitorService.hpp"
#include "Quillmere/Services/NotificationCenterService.hpp"
#include "Quillmere/Services/PrivacyAndHardwareService.hpp"
#include "Quillmere/Services/QuickToolsService.hpp"
#include "Quillmere/Services/TimerService.hpp"
#include "QuillmereCore/SystemMonitorService.hpp"
#endif

#include <QObject>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace quillmere {

// The platform facilities the store and its services work through. The objects must outlive
// the store.
struct IslandStorePlatform {
    DefaultsStore& defaults;
    Screens& screens;
    Scheduler& scheduler;
    ApplicationActivator& applications;
    LoginItem& loginItem;
    AudioOutput& audioOutput;
    MediaPlayers& mediaPlayers;
    RunningApplications& runningApplications;
    MediaKeys& mediaKeys;
    ArtworkLoader& artwork;
    HttpClient& http;
    WindowList& windows;
    SoundPlayer& sound;
    Clipboard& clipboard;
    FileActions& files;
    KeepAwake& keepAwake;
    DesktopTools& desktopTools;
    GlobalHotKeys& hotKeys;
    BluetoothDevices& bluetooth;
    CalendarSource& calendar;
    MicrophoneMonitor& microphone;
    CameraMonitor& camera;
    BrightnessKeys& brightnessKeys;
    ApplicationEvents& applicationEvents;
    FileChooser& fileChooser;
    TelemetrySource telemetry;
    // This process, so its own windows never count as someone's full-screen window.
    std::int64_t processID = 0;
    // The session's notification service; none: the island serves no notifications.
    NotificationServer* notifications = nullptr;
};

// How long each kind of alert stays up, in seconds. Callers take them from here.
namespace AlertDuration {
inline constexpr double volume = 2.1;
inline constexpr double silentRing = 1.9;
inline constexpr double brightness = 2.0;
inline constexpr double audioDevice = 2.6;
inline constexpr double bluetooth = 3.0;
inline constexpr double appLaunching = 4.0;
inline constexpr double appReady = 2.1;
inline constexpr double appSwitch = 1.7;
inline constexpr double mediaSneakPeek = 3.2;
inline constexpr double airDropFirstStep = 3.4;
inline constexpr double airDropStep = 2.5;
inline constexpr double airDropCompleted = 1.8;
inline constexpr double faceIDScanning = 2.8;
inline constexpr double faceIDAuthenticated = 1.3;
inline constexpr double focusMode = 2.0;
inline constexpr double clipboard = 2.0;
inline constexpr double caffeinate = 2.0;
inline constexpr double timerFinished = 3.4;
// A notification that waits for the user schedules no dismissal.
inline constexpr double untilDismissed = std::numeric_limits<double>::infinity();
// The duration an alert of this kind gets when a service event raises it. The sequences
// (AirDrop, Face ID) pick theirs step by step; an unlock alert is never raised on its own.
double forEvent(const TransientAlertKind& kind);
} // namespace AlertDuration

// The single owner of the island's live state. Lives on the main thread.
class IslandStore : public QObject, public IslandStoreFields {
    Q_OBJECT

public:
    static constexpr const char* defaultsKey = "com.varnholt.quillmere.settings.v3";

    explicit IslandStore(IslandStorePlatform platform, QObject* parent = nullptr);
    ~IslandStore() override;

    // ---- fields with change hooks --------------------------------------------------------------
    void setSettings(IslandSettings value);
    void setSelectedTab(ExpandedTab value);
    void setIsExpanded(bool value);
    void setIsHoveringIsland(bool value);
    void setIsHoveringWakeZone(bool value);
    void setIsDraggingFilesAtTop(bool value);
    void setIsFullscreenHidden(bool value);

    // Called after every recomputation, changed or not (the window controller moves its panel).
    std::function<void()> onLayoutNeedsUpdate;
    std::function<void()> onOpenManagerRequested;

    // ---- state and layout ----------------------------------------------------------------------
    void recomputeState();
    IslandSettings loadSettings(const std::string& key) const;
    void saveSettings();
    void noteSettingsDurability(bool durable);
    std::vector<ScreenDescriptor> collectScreens() const;
    ScreenDescriptor targetScreen() const;
    void refreshScreens();

    // ---- the expanded card ---------------------------------------------------------------------
    void toggleIslandEnabled();
    void selectContextAppropriateTab();
    void expandSmartlyIfNeeded();
    void toggleExpanded(std::optional<ExpandedTab> tab = std::nullopt);
    void collapseExpanded();
    void togglePinExpanded();
    void cycleExpandedTab(bool forward);

    // ---- alerts and sequences ------------------------------------------------------------------
    void presentTransientAlert(TransientAlertPayload payload);
    // A fresh alert of this kind, made now, for the duration `AlertDuration::forEvent` gives it.
    TransientAlertPayload makeAlert(TransientAlertKind kind, double duration) const;
    void dismissAlert();
    void presentFaceIDSequence();
    void presentAirDropProgressSequence(const std::string& fileName);
    void acceptIncomingCall(const std::string& callerName, const std::string& subtitle);
    void toggleCallMute();
    void endActiveCall();
    void toggleRecording();
    void toggleFocusMode();
    void activateApplication(const std::string& bundleID);

    // ---- desktop notifications -------------------------------------------------------------------
    // At most this many wait behind the banner on show; more go straight to the history.
    static constexpr std::size_t maxWaitingNotifications = 16;
    // The pause between one notification's banner and the next.
    static constexpr double notificationGap = 0.4;
    // A tap on the banner or a history entry: its default action, else it is dismissed.
    void activateNotification(std::uint32_t id);
    void invokeNotificationAction(std::uint32_t id, const std::string& actionKey);
    void removeNotificationFromHistory(std::uint32_t id);
    void clearNotificationHistory();
    // Opens the card on the notification history, or goes back to its page.
    void toggleNotificationHistory();
    std::size_t waitingNotificationCount() const { return waitingNotifications_.size(); }

    // ---- lifecycle and services -----------------------------------------------------------------
    // Wires and starts every service once; a second call, also after stop(), does nothing.
    void start();
    // Marks the store started and installs the services' callbacks without starting any
    // service: demonstrations and their timers work, but nothing of the desktop feeds the store.
    // start() then does nothing.
    void startWithoutServices();
    // Cancels the store's tasks, removes its observers and stops the services.
    void stop();
    bool hasStarted() const { return hasStarted_; }
    void applySettingsSideEffects();
    void startTelemetryLoop();
    void installWorkspaceObservers();
    void evaluateFullscreenStateAsync();
    // Whether this window covers the target screen the way a full-screen window does.
    static bool detectFullscreenWindow(const WindowDescription& window, const Rect& targetFrame,
                                       std::int64_t ownPID, std::optional<std::int64_t> frontmostPID);
    void setSystemVolume(float volume);
    void toggleMute();
    void toggleLyricsInExpanded();
    // Switches the island and its timer on, closes the card and counts down whole minutes.
    void demoStartTimer(std::int64_t minutes);

    CoreAudioMonitor& coreAudio() { return *coreAudio_; }
    MediaMonitorService& mediaService() { return *mediaService_; }
    LyricsService& lyricsService() { return *lyricsService_; }
    BluetoothMonitorService& bluetoothService() { return *bluetoothService_; }
    PrivacyAndHardwareService& privacyService() { return *privacyService_; }
    AppLifecycleMonitorService& appLifecycleService() { return *appLifecycleService_; }
    TimerService& timerService() { return *timerService_; }
    DropShelfService& dropShelfService() { return *dropShelfService_; }
    QuickToolsService& quickToolsService() { return *quickToolsService_; }
    HotKeyService& hotKeyService() { return *hotKeyService_; }
    NotificationCenterService& notificationService() { return *notificationService_; }

    // ---- demonstrations ------------------------------------------------------------------------
    void demoPlayMusic();
    void demoSneakPeek();
    void demoSplitIsland();
    void demoAppLaunch();
    void demoSilentRing();
    void demoFaceID();
    void demoIncomingCall();
    void demoVolumeHUD();
    void demoBrightnessHUD();
    void demoBluetoothHUD();
    void demoBatteryHUD();
    void demoAirDrop();
    void demoToggleLyrics();
    void demoToggleExpand();
    void stopDemoIfActive();
    // Hands a shelf item to a device that can receive it, the one `choose` lets the user pick
    // when there are several, and shows the progress once one took it; when none could, says so
    // in `lastStatusNote` instead.
    void sendItemViaAirDropWithHUD(const ShelfItem& item,
                                   DropShelfService::ShareTargetChooser choose = nullptr);

    // ---- login item and settings shortcuts ------------------------------------------------------
    void setLaunchAtLogin(bool enabled);
    void refreshLaunchAtLoginStatus();
    void resetPositionAndAppearanceDefaults();
    void centerHorizontally();

    Scheduler& scheduler() const { return platform_.scheduler; }
    // The dialog that picks files for the shelf (the shelf page opens it).
    FileChooser& fileChooser() const { return platform_.fileChooser; }

signals:
    void changed(quillmere::StoreField field);

protected:
    void notify(StoreField field) override;

private:
    // Ticks once a second while `tick` says the activity still runs.
    void startPerSecondClock(TaskHandle& slot, std::function<bool(IslandStore&)> tick);

    // One installer per service: its events become field updates and alerts.
    void wireServices();
    void wireAudio();
    void wireMedia();
    void wireUtilities();
    void wireDevices();
    void copyPrivacyAndSchedule();
    void performHotKeyAction(HotKeyService::Action action);
    void setStatusNote(std::optional<std::string> note);
    void handleMediaSnapshot(const MediaPlaybackSnapshot& snapshot, const QImage& artwork);
    // The monitor's level and mute state; with the device, also its name and symbol.
    void copyAudioState();
    void copyAudioDevice();
    void copyLyrics();
    // Presents an alert of this kind when the island is on and every extra gate holds.
    void raiseAlert(TransientAlertKind kind, double duration, std::initializer_list<bool> gates = {});
    // Turns a disabled island on (persisted), as every demonstration does first.
    void switchOnForDemo();
    // Sets one switch of the settings through their hook, so it is persisted.
    void enableSetting(bool IslandSettings::*flag);
    void closeCardForDemo();
    void wireNotifications();
    void receiveNotification(const DesktopNotification& notification, bool fresh);
    void showNotificationBanner(const DesktopNotification& notification);
    void showNextNotification();
    // Runs whenever the alert slot changes: a notification pushed off it by another alert
    // waits to come back, and an empty slot calls the next waiting one.
    void noteAlertSlotChanged();
    // Takes the notification on show off the slot without bringing it back.
    void clearNotificationBanner(std::uint32_t id);
    void withdrawNotification(std::uint32_t id);

    IslandStorePlatform platform_;

    std::unique_ptr<CoreAudioMonitor> coreAudio_;
    std::unique_ptr<MediaMonitorService> mediaService_;
    std::unique_ptr<LyricsService> lyricsService_;
    std::unique_ptr<BluetoothMonitorService> bluetoothService_;
    std::unique_ptr<TimerService> timerService_;
    std::unique_ptr<DropShelfService> dropShelfService_;
    std::unique_ptr<QuickToolsService> quickToolsService_;
    std::unique_ptr<HotKeyService> hotKeyService_;
    std::unique_ptr<AppLifecycleMonitorService> appLifecycleService_;
    std::unique_ptr<PrivacyAndHardwareService> privacyService_;
    std::unique_ptr<SystemMonitorService> systemMonitor_;

    bool hasStarted_ = false;
    // start() ran, not just startWithoutServices(): the desktop's services are in use.
    bool servicesRunning_ = false;
    TaskHandle telemetryTask_;
    bool fullscreenObserver_ = false;
    bool screenObserver_ = false;

    TaskHandle alertDismissTask_;
    TaskHandle airDropDemoTask_;
    TaskHandle faceIDTask_;
    TaskHandle callTimerTask_;
    TaskHandle recordingTimerTask_;

    NoNotificationServer noNotificationServer_;
    std::unique_ptr<NotificationCenterService> notificationService_;
    std::deque<DesktopNotification> waitingNotifications_;
    // The notification whose banner holds the alert slot.
    std::optional<DesktopNotification> shownNotification_;
    TaskHandle notificationQueueTask_;
};

} // namespace quillmere
