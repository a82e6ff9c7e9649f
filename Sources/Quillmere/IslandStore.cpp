#include "Quillmere/IslandStore.hpp"

#include "Quillmere/Platform/DefaultsStoreUnreadable.hpp"

#include <QPointer>
#include <cmath>

namespace quillmere {

ScreenDescriptor ScreenDescriptor::fallback() {
    return {0, "主显示器", "1440 x 900", Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 870}, 30, true};
}

double AlertDuration::forEvent(const TransientAlertKind& kind) {
    using Case = TransientAlertKind::Case;
    switch (kind.tag()) {
    case Case::volume:
        return volume;
    case Case::silentRing:
        return silentRing;
    case Case::brightness:
        return brightness;
    case Case::audioDevice:
        return audioDevice;
    case Case::bluetooth:
        return bluetooth;
    case Case::appLaunch:
        return kind.get<TransientAlertKind::AppLaunch>()->isReady ? appReady : appLaunching;
    case Case::appSwitch:
        return appSwitch;
    case Case::mediaSneakPeek:
        return mediaSneakPeek;
    case Case::airDrop:
        return kind.get<TransientAlertKind::AirDrop>()->completed ? airDropCompleted : airDropStep;
    case Case::faceID:
        return kind.get<TransientAlertKind::FaceID>()->authenticated ? faceIDAuthenticated : faceIDScanning;
    case Case::focusMode:
        return focusMode;
    case Case::clipboard:
        return clipboard;
    case Case::caffeinate:
        return caffeinate;
    case Case::timerFinished:
        return timerFinished;
    case Case::battery:
    case Case::incomingCall:
    case Case::screenUnlock:
        break;
    case Case::notification:
        return kind.get<TransientAlertKind::Notification>()->duration.value_or(untilDismissed);
    }
    // Kinds raised only by the demonstrations, which choose their own durations.
    return 2.0;
}

// ---- creation ----------------------------------------------------------------------------------

IslandStore::IslandStore(IslandStorePlatform platform, QObject* parent)
    : QObject(parent), platform_(std::move(platform)),
      coreAudio_(std::make_unique<CoreAudioMonitor>(platform_.audioOutput, platform_.scheduler)),
      mediaService_(std::make_unique<MediaMonitorService>(
          MediaMonitorPlatform{platform_.scheduler, platform_.mediaPlayers, platform_.runningApplications,
                               platform_.mediaKeys, platform_.artwork})),
      lyricsService_(std::make_unique<LyricsService>(platform_.http, lyricsBaseURL(platform_.defaults))),
      bluetoothService_(std::make_unique<BluetoothMonitorService>(platform_.scheduler, platform_.bluetooth)),
      timerService_(std::make_unique<TimerService>(platform_.scheduler, platform_.sound)),
      dropShelfService_(
          std::make_unique<DropShelfService>(platform_.clipboard, platform_.files, platform_.scheduler)),
      quickToolsService_(std::make_unique<QuickToolsService>(platform_.keepAwake, platform_.desktopTools)),
      hotKeyService_(std::make_unique<HotKeyService>(platform_.hotKeys)),
      appLifecycleService_(
          std::make_unique<AppLifecycleMonitorService>(platform_.scheduler, platform_.applicationEvents)),
      privacyService_(std::make_unique<PrivacyAndHardwareService>(
          PrivacyAndHardwarePlatform{platform_.defaults, platform_.scheduler, platform_.calendar,
                                     platform_.microphone, platform_.camera, platform_.brightnessKeys})),
      systemMonitor_(std::make_unique<SystemMonitorService>(platform_.telemetry)) {
    notificationService_ = std::make_unique<NotificationCenterService>(
        platform_.notifications != nullptr ? *platform_.notifications : noNotificationServer_);
    telemetry_.totalMemoryGB = 16.0;
    telemetry_.timestamp = platform_.scheduler.now();
    settings_ = loadSettings(defaultsKey);
    platform_.defaults.onDurabilityChanged = [this](bool durable) { noteSettingsDurability(durable); };

    const auto screens = collectScreens();
    const Rect firstFrame = screens.empty() ? Rect{0, 0, 1440, 900} : screens.front().frame;
    const double firstMenuBar = screens.empty() ? 30 : screens.front().menuBarHeight;

    IslandStateInput input;
    input.settings = settings_;
    input.telemetry = telemetry_;
    resolvedState_ = IslandStateMachine::resolve(input);
    layoutMetrics_ = IslandGeometryCalculator::compute(resolvedState_.surfaceMode, settings_,
                                                       ExpandedTab::media, resolvedState_.primaryActivity, {},
                                                       std::nullopt, firstMenuBar, firstFrame);
    availableScreens_ = screens;
    recomputeState();
    // Whatever the schedule half loaded when it was made; the calendar answers later.
    setScheduleItems(privacyService_->scheduleItems());
    setCalendarEvents(privacyService_->todayCalendarEvents());
    setIsCalendarAuthorized(privacyService_->isCalendarAuthorized());
    refreshLaunchAtLoginStatus();
}

IslandStore::~IslandStore() {
    // Services may still hold callbacks into this store; none of them must run from here on.
    stop();
    platform_.defaults.onDurabilityChanged = nullptr;
}

void IslandStore::notify(StoreField field) {
    if (field == StoreField::activeAlert) {
        noteAlertSlotChanged();
    }
    emit changed(field);
}

// ---- hooks -------------------------------------------------------------------------------------

void IslandStore::setSettings(IslandSettings value) {
    assign(settings_, value, StoreField::settings);
    const IslandSettings clampedValue = value.clamped();
    if (!(clampedValue == value)) {
        setSettings(clampedValue);
        return;
    }
    saveSettings();
    applySettingsSideEffects();
    recomputeState();
}

void IslandStore::setSelectedTab(ExpandedTab value) {
    if (selectedTab_ != value) {
        assign(isShowingNotificationHistory_, false, StoreField::isShowingNotificationHistory);
    }
    assign(selectedTab_, value, StoreField::selectedTab);
    if (isExpanded_) {
        recomputeState();
    }
}

void IslandStore::setIsExpanded(bool value) {
    if (!value) {
        assign(isShowingNotificationHistory_, false, StoreField::isShowingNotificationHistory);
    }
    assign(isExpanded_, value, StoreField::isExpanded);
    recomputeState();
}

void IslandStore::setIsHoveringIsland(bool value) {
    assign(isHoveringIsland_, value, StoreField::isHoveringIsland);
    recomputeState();
}

void IslandStore::setIsHoveringWakeZone(bool value) {
    assign(isHoveringWakeZone_, value, StoreField::isHoveringWakeZone);
    recomputeState();
}

void IslandStore::setIsDraggingFilesAtTop(bool value) {
    assign(isDraggingFilesAtTop_, value, StoreField::isDraggingFilesAtTop);
    recomputeState();
}

void IslandStore::setIsFullscreenHidden(bool value) {
    if (assign(isFullscreenHidden_, value, StoreField::isFullscreenHidden)) {
        recomputeState();
    }
}

// ---- state and layout --------------------------------------------------------------------------

void IslandStore::recomputeState() {
    const PrivacyIndicatorState privacy =
        settings_.enablePrivacyIndicators ? privacyState_ : PrivacyIndicatorState{};
    IslandStateInput input;
    input.settings = settings_;
    input.activeCall = activeCall_;
    input.recording = recording_;
    input.media = media_;
    input.timer = timer_;
    input.activeAlert = activeAlert_;
    input.shelfCount = static_cast<std::int64_t>(shelfItems_.size());
    input.isCaffeinated = isCaffeinated_;
    input.telemetry = telemetry_;
    input.privacy = privacy;
    input.isExpanded = isExpanded_;
    input.isHovering = isHoveringIsland_ || isHoveringWakeZone_;
    input.isDraggingFilesAtTop = isDraggingFilesAtTop_;
    input.isFullscreenHidden = isFullscreenHidden_;
    assign(resolvedState_, IslandStateMachine::resolve(input), StoreField::resolvedState);
    // Players are asked for their position only while one is on screen: the card, or a compact
    // style with a progress bar or times.
    mediaService_->setPositionShown(
        settings_.isEnabled && settings_.enableMediaModule && !isFullscreenHidden_ &&
        (isExpanded_ || settings_.compactMediaStyle != CompactMediaStyle::minimalFlanks));

    const ScreenDescriptor screen = targetScreen();
    const std::optional<TransientAlertKind> alertKind =
        activeAlert_ ? std::optional<TransientAlertKind>(activeAlert_->kind) : std::nullopt;
    assign(layoutMetrics_,
           IslandGeometryCalculator::compute(resolvedState_.surfaceMode, settings_, selectedTab_,
                                             resolvedState_.primaryActivity, privacy, alertKind,
                                             screen.menuBarHeight, screen.frame),
           StoreField::layoutMetrics);
    if (onLayoutNeedsUpdate) {
        onLayoutNeedsUpdate();
    }
}

IslandSettings IslandStore::loadSettings(const std::string& key) const {
    return loadSettingsKeepingUnreadable(platform_.defaults, key);
}

void IslandStore::saveSettings() {
    if (!quillmere::saveSettings(platform_.defaults, settings_)) {
        noteSettingsDurability(false);
    }
}

namespace {
constexpr const char* kSettingsNotSavedNote = "设置无法写入配置文件，本次更改仅在运行期间有效";
}

// A read-only or full configuration directory leaves the settings working from memory; the
// user should hear that they will be gone at the next start.
void IslandStore::noteSettingsDurability(bool durable) {
    if (!durable) {
        setStatusNote(kSettingsNotSavedNote);
    } else if (lastStatusNote_ == kSettingsNotSavedNote) {
        setStatusNote(std::nullopt);
    }
}

std::vector<ScreenDescriptor> IslandStore::collectScreens() const {
    const auto mainNumber = platform_.screens.mainScreenNumber();
    const auto screens = platform_.screens.screens();
    std::vector<ScreenDescriptor> result;
    result.reserve(screens.size());
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const PlatformScreen& screen = screens[i];
        ScreenDescriptor d;
        d.id = screen.number.value_or(static_cast<std::uint32_t>(i));
        d.isMain = mainNumber ? d.id == *mainNumber : i == 0;
        d.name = screen.name;
        d.resolutionText = std::to_string(std::lround(screen.frame.width)) + " x " +
                           std::to_string(std::lround(screen.frame.height));
        d.frame = screen.frame;
        d.visibleFrame = screen.visibleFrame;
        // Displays without a menu bar still get room for one, so the notch keeps its size.
        const double difference = screen.frame.maxY() - screen.visibleFrame.maxY();
        d.menuBarHeight = difference > 24 ? difference : 24;
        result.push_back(std::move(d));
    }
    return result;
}

ScreenDescriptor IslandStore::targetScreen() const {
    if (settings_.preferredScreenID) {
        for (const auto& screen : availableScreens_) {
            if (screen.id == *settings_.preferredScreenID) {
                return screen;
            }
        }
    }
    for (const auto& screen : availableScreens_) {
        if (screen.isMain) {
            return screen;
        }
    }
    return availableScreens_.empty() ? ScreenDescriptor::fallback() : availableScreens_.front();
}

void IslandStore::refreshScreens() {
    assign(availableScreens_, collectScreens(), StoreField::availableScreens);
    recomputeState();
}

// ---- the expanded card -------------------------------------------------------------------------

void IslandStore::toggleIslandEnabled() {
    IslandSettings next = settings_;
    next.isEnabled = !next.isEnabled;
    setSettings(next);
    if (!settings_.isEnabled) {
        setIsExpanded(false);
        setIsPinnedExpanded(false);
        // The pending dismissal stays; when it fires it finds nothing of its own to clear.
        setActiveAlert(std::nullopt);
    }
}

void IslandStore::selectContextAppropriateTab() {
    using Case = PrimaryActivityKind::Case;
    switch (resolvedState_.primaryActivity.tag()) {
    case Case::media:
        setSelectedTab(ExpandedTab::media);
        break;
    case Case::timer:
        setSelectedTab(ExpandedTab::timer);
        break;
    case Case::shelf:
        setSelectedTab(ExpandedTab::shelf);
        break;
    case Case::call:
    case Case::recording:
    case Case::telemetry:
    case Case::caffeinate:
        setSelectedTab(ExpandedTab::controlCenter);
        break;
    case Case::none:
        break;
    }
}

void IslandStore::expandSmartlyIfNeeded() {
    if (settings_.isEnabled && !isExpanded_) {
        selectContextAppropriateTab();
        setIsExpanded(true);
    }
}

void IslandStore::toggleExpanded(std::optional<ExpandedTab> tab) {
    if (!settings_.isEnabled) {
        return;
    }
    if (tab) {
        setSelectedTab(*tab);
        setIsExpanded(true);
    } else if (isExpanded_) {
        setIsExpanded(false);
        if (isPinnedExpanded_) {
            setIsPinnedExpanded(false);
        }
    } else {
        selectContextAppropriateTab();
        setIsExpanded(true);
    }
}

void IslandStore::collapseExpanded() {
    setIsPinnedExpanded(false);
    setIsExpanded(false);
}

void IslandStore::togglePinExpanded() {
    setIsPinnedExpanded(!isPinnedExpanded_);
    if (isPinnedExpanded_) {
        setIsExpanded(true);
    }
}

void IslandStore::cycleExpandedTab(bool forward) {
    const auto& tabs = allCases<ExpandedTab>();
    const auto count = static_cast<std::ptrdiff_t>(tabs.size());
    const auto here = std::find(tabs.begin(), tabs.end(), selectedTab_) - tabs.begin();
    const auto next = ((here + (forward ? 1 : -1)) % count + count) % count;
    setSelectedTab(tabs[static_cast<std::size_t>(next)]);
}

// ---- alerts and sequences ----------------------------------------------------------------------

TransientAlertPayload IslandStore::makeAlert(TransientAlertKind kind, double duration) const {
    return {UUID::random(), std::move(kind), platform_.scheduler.now(), duration};
}

void IslandStore::presentTransientAlert(TransientAlertPayload payload) {
    alertDismissTask_.cancel();
    const UUID id = payload.id;
    const double duration = payload.duration;
    setActiveAlert(std::move(payload));
    recomputeState();
    QPointer<IslandStore> self(this);
    alertDismissTask_ = platform_.scheduler.after(duration, [self, id] {
        if (self && self->activeAlert_ && self->activeAlert_->id == id) {
            self->setActiveAlert(std::nullopt);
            self->recomputeState();
        }
    });
}

void IslandStore::dismissAlert() {
    if (shownNotification_) {
        // Swiped away by the user: it is done, not interrupted.
        const std::uint32_t id = shownNotification_->id;
        clearNotificationBanner(id);
        notificationService_->finish(id, NotificationCenterService::Outcome::dismissed);
        return;
    }
    alertDismissTask_.cancel();
    setActiveAlert(std::nullopt);
    recomputeState();
}

void IslandStore::presentFaceIDSequence() {
    faceIDTask_.cancel();
    presentTransientAlert(makeAlert({TransientAlertKind::FaceID{false}}, AlertDuration::faceIDScanning));
    QPointer<IslandStore> self(this);
    faceIDTask_ = platform_.scheduler.after(0.85, [self] {
        if (self) {
            self->presentTransientAlert(
                self->makeAlert({TransientAlertKind::FaceID{true}}, AlertDuration::faceIDAuthenticated));
        }
    });
}

void IslandStore::presentAirDropProgressSequence(const std::string& fileName) {
    airDropDemoTask_.cancel();
    presentTransientAlert(
        makeAlert({TransientAlertKind::AirDrop{fileName, 0.18, false}}, AlertDuration::airDropFirstStep));
    // One periodic task walks the remaining steps; each tick is one 0.42 s sleep.
    auto step = std::make_shared<std::size_t>(0);
    QPointer<IslandStore> self(this);
    airDropDemoTask_ = platform_.scheduler.every(0.42, [self, step, fileName] {
        static constexpr double progresses[] = {0.46, 0.78, 1.0};
        if (!self || *step >= std::size(progresses)) {
            return;
        }
        const double progress = progresses[(*step)++];
        const bool completed = progress >= 0.99;
        self->presentTransientAlert(
            self->makeAlert({TransientAlertKind::AirDrop{fileName, progress, completed}},
                            completed ? AlertDuration::airDropCompleted : AlertDuration::airDropStep));
        if (*step >= std::size(progresses)) {
            self->airDropDemoTask_.cancel();
        }
    });
}

void IslandStore::startPerSecondClock(TaskHandle& slot, std::function<bool(IslandStore&)> tick) {
    QPointer<IslandStore> self(this);
    TaskHandle* ownSlot = &slot; // a member of this store, so valid while `self` is
    slot = platform_.scheduler.every(1.0, [self, ownSlot, tick = std::move(tick)] {
        if (self && !tick(*self)) {
            ownSlot->cancel(); // the activity ended without us; no point ticking on
        }
    });
}

void IslandStore::acceptIncomingCall(const std::string& callerName, const std::string& subtitle) {
    alertDismissTask_.cancel();
    setActiveAlert(std::nullopt);
    recomputeState();
    setActiveCall(ActiveCallSnapshot::make(true, callerName, subtitle, 0, false));
    recomputeState();
    startPerSecondClock(callTimerTask_, [](IslandStore& store) {
        if (!store.activeCall_.isActive) {
            return false;
        }
        ActiveCallSnapshot next = store.activeCall_;
        next.elapsedSeconds += 1;
        store.setActiveCall(next);
        store.recomputeState();
        return true;
    });
}

void IslandStore::toggleCallMute() {
    if (!activeCall_.isActive) {
        return;
    }
    ActiveCallSnapshot next = activeCall_;
    next.isMuted = !next.isMuted;
    setActiveCall(next);
    recomputeState();
}

void IslandStore::endActiveCall() {
    callTimerTask_.cancel();
    setActiveCall(ActiveCallSnapshot::idle());
    alertDismissTask_.cancel();
    setActiveAlert(std::nullopt);
    recomputeState();
}

void IslandStore::toggleRecording() {
    if (recording_.isActive) {
        recordingTimerTask_.cancel();
        setRecording(RecordingSnapshot::idle());
        recomputeState();
        return;
    }
    setRecording(RecordingSnapshot::make(true, "语音备忘录", 0));
    recomputeState();
    startPerSecondClock(recordingTimerTask_, [](IslandStore& store) {
        if (!store.recording_.isActive) {
            return false;
        }
        RecordingSnapshot next = store.recording_;
        next.elapsedSeconds += 1;
        store.setRecording(next);
        store.recomputeState();
        return true;
    });
}

void IslandStore::toggleFocusMode() {
    setIsFocusModeOn(!isFocusModeOn_);
    presentTransientAlert(
        makeAlert({TransientAlertKind::FocusMode{isFocusModeOn_}}, AlertDuration::focusMode));
}

void IslandStore::activateApplication(const std::string& bundleID) {
    platform_.applications.activate(bundleID);
    alertDismissTask_.cancel();
    setActiveAlert(std::nullopt);
    recomputeState();
}

// ---- login item and settings shortcuts ---------------------------------------------------------

void IslandStore::setLaunchAtLogin(bool enabled) {
    if (platform_.loginItem.setEnabled(enabled)) {
        setStatusNote(std::nullopt);
    } else {
        std::string note = enabled ? "无法写入自动启动项" : "无法移除自动启动项";
        if (const std::string place = platform_.loginItem.location(); !place.empty()) {
            note += "（" + place + "）";
        }
        if (const std::string reason = platform_.loginItem.failureReason(); !reason.empty()) {
            note += "：" + reason;
        }
        setStatusNote(std::move(note));
    }
    refreshLaunchAtLoginStatus();
}

void IslandStore::setStatusNote(std::optional<std::string> note) {
    assign(lastStatusNote_, std::move(note), StoreField::lastStatusNote);
}

void IslandStore::refreshLaunchAtLoginStatus() {
    const LoginItemStatus status = platform_.loginItem.status();
    std::string text;
    switch (status) {
    case LoginItemStatus::notRegistered:
        text = "未开启";
        break;
    case LoginItemStatus::enabled:
        text = "已开启开机自启";
        break;
    case LoginItemStatus::requiresApproval:
        text = "请在系统设置 -> 登录项中允许";
        break;
    case LoginItemStatus::notFound:
        text = "找不到程序文件，无法开机自启";
        break;
    case LoginItemStatus::unknown:
        text = "未知状态";
        break;
    }
    assign(launchAtLoginEnabled_, status == LoginItemStatus::enabled, StoreField::launchAtLoginEnabled);
    assign(launchAtLoginStatusText_, std::move(text), StoreField::launchAtLoginStatusText);
}

void IslandStore::resetPositionAndAppearanceDefaults() {
    IslandSettings defaults;
    defaults.isEnabled = settings_.isEnabled;
    setSettings(defaults);
}

void IslandStore::centerHorizontally() {
    IslandSettings next = settings_;
    next.horizontalOffset = 0;
    setSettings(next);
}

} // namespace quillmere
