/*
 * Connects the island store to its platform services and runs their lifecycle. start connects the
 * service callbacks and starts the services. It then copies their first state into store fields,
 * applies settings-driven side effects, begins the two-second telemetry loop and installs the
 * window and screen observers. stop cancels every scheduled task, detaches the notification
 * service and stops the services. Each callback holds a QPointer to the store and routes into
 * store setters and raiseAlert, which drops banners while the island is disabled or any gate is
 * false. The remaining methods keep the media, lyrics, audio, telemetry and full-screen hiding
 * fields current.
 */
#include "Quillmere/IslandStore.hpp"

#include <QPointer>
#include <cmath>

namespace quillmere {

// ---- lifecycle ---------------------------------------------------------------------------------

void IslandStore::start() {
    // stop never resets hasStarted_, so a later start returns at once.
    if (hasStarted_) {
        return;
    }
    hasStarted_ = true;
    // This must be set before applySettingsSideEffects, which reads it to decide whether to serve
    // notifications.
    servicesRunning_ = true;
    // Callbacks are connected before any service starts, so the first events a starting service
    // reports reach the store.
    wireServices();

    coreAudio_->start();
    // Copies the live volume, mute state and output device once the audio service is running.
    copyAudioDevice();

    mediaService_->start();
    bluetoothService_->start();
    appLifecycleService_->start();
    privacyService_->start();
    copyPrivacyAndSchedule();

    applySettingsSideEffects();
    startTelemetryLoop();
    installWorkspaceObservers();

    // Goes through assign, so the screens field notifies only when the collected list differs from
    // the empty initial one.
    assign(availableScreens_, collectScreens(), StoreField::availableScreens);
    recomputeState();
    recomputeState();
}

// Connects callbacks and marks the store started, but starts no service and leaves
// servicesRunning_ false. A later start then returns immediately.
void IslandStore::startWithoutServices() {
    if (hasStarted_) {
        return;
    }
    hasStarted_ = true;
    wireServices();
}

void IslandStore::stop() {
    // Pending tasks are cancelled first, so none of them fires into services that are being
    // stopped.
    telemetryTask_.cancel();
    alertDismissTask_.cancel();
    airDropDemoTask_.cancel();
    faceIDTask_.cancel();
    callTimerTask_.cancel();
    recordingTimerTask_.cancel();
    notificationQueueTask_.cancel();
    servicesRunning_ = false;
    // Giving the service up must not reach back into the store: stop also runs from its
    // destructor, when observers of its fields may already be gone.
    waitingNotifications_.clear();
    shownNotification_.reset();
    // The queue and the shown notification are dropped without finish calls. The callbacks are
    // cleared before setServing(false), so nothing the service reports while giving up reaches the
    // store.
    notificationService_->onNotificationPosted = nullptr;
    notificationService_->onNotificationWithdrawn = nullptr;
    notificationService_->onHistoryChanged = nullptr;
    notificationService_->onStatusChanged = nullptr;
    notificationService_->setServing(false);
    // The flags make stopObserving run only for observers that were installed, which never happens
    // after startWithoutServices.
    if (fullscreenObserver_) {
        platform_.windows.stopObserving();
        fullscreenObserver_ = false;
    }
    if (screenObserver_) {
        platform_.screens.stopObserving();
        screenObserver_ = false;
    }
    coreAudio_->stop();
    mediaService_->stop();
    bluetoothService_->stop();
    timerService_->stop();
    dropShelfService_->stop();
    quickToolsService_->cleanup();
    hotKeyService_->unregisterAll();
    appLifecycleService_->stop();
    privacyService_->stop();
}

// Each call derives all three effects again from the current settings. For example, with isEnabled
// false, serving and the clipboard watcher both turn off, while hot keys still follow
// hotKeysEnabled alone.
void IslandStore::applySettingsSideEffects() {
    // Another notification server may take over while the island is off or told not to serve.
    notificationService_->setServing(servicesRunning_ && settings_.isEnabled &&
                                     settings_.showSystemNotifications);
    dropShelfService_->setClipboardWatcherEnabled(settings_.isEnabled && settings_.enableClipboardWatcher);
    if (settings_.hotKeysEnabled) {
        hotKeyService_->registerAll();
    } else {
        hotKeyService_->unregisterAll();
    }
}

// ---- wiring ------------------------------------------------------------------------------------

void IslandStore::raiseAlert(TransientAlertKind kind, double duration, std::initializer_list<bool> gates) {
    // A banner needs the island enabled and every gate true; an empty gate list leaves only the
    // enabled check. For example, an app switch with its HUD setting on but the card expanded has
    // a false gate, so no banner appears.
    if (!settings_.isEnabled) {
        return;
    }
    for (const bool gate : gates) {
        if (!gate) {
            return;
        }
    }
    presentTransientAlert(makeAlert(std::move(kind), duration));
}

void IslandStore::wireServices() {
    wireAudio();
    wireMedia();
    wireUtilities();
    wireDevices();
    wireNotifications();
}

void IslandStore::wireAudio() {
    QPointer<IslandStore> self(this);
    coreAudio_->onVolumeChanged = [self](float volume, bool muted, const std::string& deviceName) {
        if (!self) {
            return;
        }
        // The old mute state is read before setIsMuted overwrites it. For example, going from
        // unmuted to muted raises SilentRing{true}, while a level change with the mute state
        // unchanged raises a Volume banner.
        const bool wasMuted = self->isMuted_;
        self->setCurrentVolume(volume);
        self->setIsMuted(muted);
        self->setCurrentAudioDeviceName(deviceName);
        const bool gate = self->settings_.enableAudioHUD;
        if (muted != wasMuted) {
            self->raiseAlert({TransientAlertKind::SilentRing{muted}}, AlertDuration::silentRing, {gate});
        } else {
            self->raiseAlert({TransientAlertKind::Volume{volume, muted, deviceName}}, AlertDuration::volume,
                             {gate});
        }
    };
    coreAudio_->onOutputDeviceChanged = [self](const std::string& name, const std::string& symbol) {
        if (!self) {
            return;
        }
        self->setCurrentAudioDeviceName(name);
        self->setCurrentAudioDeviceSymbol(symbol);
        // A headset that just became the output may also have just connected.
        self->bluetoothService_->refreshAsync();
        self->raiseAlert({TransientAlertKind::AudioDevice{name, symbol}}, AlertDuration::audioDevice,
                         {self->settings_.enableAudioHUD});
    };
    coreAudio_->onAudioRunningChanged = [self](bool running) {
        if (self) {
            // Passed straight to the media service; no store field changes here.
            self->mediaService_->updateSystemAudioRunning(running);
        }
    };
    coreAudio_->onStateRefreshed = [self] {
        if (self) {
            // Copies the volume, the mute state and the output device name and symbol from the
            // audio service again.
            self->copyAudioDevice();
        }
    };
}

void IslandStore::wireMedia() {
    QPointer<IslandStore> self(this);
    mediaService_->onSnapshotChanged = [self](const MediaPlaybackSnapshot& snapshot, const QImage& artwork) {
        if (self) {
            self->handleMediaSnapshot(snapshot, artwork);
        }
    };
    // The artwork is ignored. The banner needs the media module and sneak peek settings on and the
    // card collapsed.
    mediaService_->onTrackChangedSneakPeek = [self](const MediaPlaybackSnapshot& snapshot, const QImage&) {
        if (!self) {
            return;
        }
        const IslandSettings& s = self->settings_;
        self->raiseAlert({TransientAlertKind::MediaSneakPeek{snapshot}}, AlertDuration::mediaSneakPeek,
                         {s.enableMediaModule, s.enableMediaSneakPeek, !self->isExpanded_});
    };
    // A lookup that ends later (the download) must reach the card without waiting for the
    // next snapshot, which may never come for a paused track.
    lyricsService_->onChanged = [self] {
        if (self) {
            self->copyLyrics();
        }
    };
}

void IslandStore::wireUtilities() {
    QPointer<IslandStore> self(this);
    timerService_->onSnapshotChanged = [self](const TimerSnapshot& snapshot) {
        if (self) {
            // Timer changes recompute the resolved state, while stopwatch changes below only
            // update their field.
            self->setTimer(snapshot);
            self->recomputeState();
        }
    };
    timerService_->onStopwatchChanged = [self](const StopwatchSnapshot& snapshot) {
        if (self) {
            self->setStopwatch(snapshot);
        }
    };
    timerService_->onTimerCompleted = [self](const std::string& title) {
        if (!self) {
            return;
        }
        // The chime is not music: it must not wake the island's "system audio" activity.
        self->mediaService_->suppressBriefSystemAudio(2.4);
        // No gate is passed, so this banner shows whenever the island is enabled.
        self->raiseAlert({TransientAlertKind::TimerFinished{title}}, AlertDuration::timerFinished);
    };
    dropShelfService_->onItemsChanged = [self](const std::vector<ShelfItem>& items) {
        if (self) {
            self->setShelfItems(items);
            self->recomputeState();
        }
    };
    dropShelfService_->onClipboardCaptured = [self](const std::string& preview) {
        if (!self) {
            return;
        }
        // The snippet list is read back from the service rather than built from the preview, so
        // the field mirrors the service's own list.
        self->setRecentClipboardSnippets(self->dropShelfService_->recentClipboardSnippets());
        self->raiseAlert({TransientAlertKind::Clipboard{preview}}, AlertDuration::clipboard,
                         {self->settings_.enableClipboardWatcher});
    };
    quickToolsService_->onCaffeinateChanged = [self](bool enabled) {
        if (!self) {
            return;
        }
        self->setIsCaffeinated(enabled);
        self->recomputeState();
        self->raiseAlert({TransientAlertKind::Caffeinate{enabled}}, AlertDuration::caffeinate);
    };
    hotKeyService_->onAction = [self](HotKeyService::Action action) {
        if (self) {
            self->performHotKeyAction(action);
        }
    };
}

void IslandStore::wireDevices() {
    QPointer<IslandStore> self(this);
    bluetoothService_->onDevicesUpdated = [self](const std::vector<BluetoothDeviceSnapshot>& devices) {
        if (self) {
            self->setBluetoothDevices(devices);
        }
    };
    appLifecycleService_->onAppLaunchStateChanged = [self](const std::string& name,
                                                           const std::string& bundleID, bool ready) {
        if (self) {
            // The duration depends on whether the app is ready or still launching; both cases are
            // gated on the launch HUD setting and a collapsed card.
            self->raiseAlert({TransientAlertKind::AppLaunch{name, bundleID, ready}},
                             ready ? AlertDuration::appReady : AlertDuration::appLaunching,
                             {self->settings_.enableAppLaunchHUD, !self->isExpanded_});
        }
    };
    appLifecycleService_->onAppActivated = [self](const std::string& name, const std::string& bundleID) {
        if (!self) {
            return;
        }
        // The launch banner already says which application came up.
        if (self->activeAlert_ && self->activeAlert_->kind.is<TransientAlertKind::AppLaunch>()) {
            return;
        }
        self->raiseAlert({TransientAlertKind::AppSwitch{name, bundleID}}, AlertDuration::appSwitch,
                         {self->settings_.enableAppSwitchHUD, !self->isExpanded_});
    };
    appLifecycleService_->onScreenUnlocked = [self] {
        // The unlock sequence does not go through raiseAlert, so the enabled check is made here.
        if (self && self->settings_.isEnabled && self->settings_.enableScreenUnlockHUD) {
            self->presentFaceIDSequence();
        }
    };
    privacyService_->onPrivacyChanged = [self](const PrivacyIndicatorState& state) {
        if (self) {
            self->setPrivacyState(state);
            self->recomputeState();
        }
    };
    privacyService_->onBrightnessChanged = [self](float level) {
        if (self) {
            self->raiseAlert({TransientAlertKind::Brightness{level}}, AlertDuration::brightness,
                             {self->settings_.enableBrightnessHUD});
        }
    };
    privacyService_->onBrightnessCorrected = [self](float level) {
        // The banner of that press shows the real level, keeping its place and its time.
        if (self && self->activeAlert_ && self->activeAlert_->kind.is<TransientAlertKind::Brightness>()) {
            // Copying the payload keeps its id and duration, and only the kind changes. If the
            // slot holds any other kind, the correction is dropped.
            TransientAlertPayload updated = *self->activeAlert_;
            updated.kind = TransientAlertKind{TransientAlertKind::Brightness{level}};
            self->setActiveAlert(std::move(updated));
        }
    };
    privacyService_->onScheduleChanged = [self](const std::vector<ScheduleReminderItem>& items) {
        if (self) {
            self->setScheduleItems(items);
        }
    };
    privacyService_->onCalendarEventsChanged = [self](const std::vector<CalendarEventItem>& events) {
        if (self) {
            self->setCalendarEvents(events);
            // Authorization has no callback of its own; it is read again with each events update.
            self->setIsCalendarAuthorized(self->privacyService_->isCalendarAuthorized());
        }
    };
    // Only connections raise a banner here; the shown code raises none for disconnections.
    bluetoothService_->onDeviceConnected = [self](const BluetoothDeviceSnapshot& device) {
        if (self) {
            self->raiseAlert(
                {TransientAlertKind::Bluetooth{device.name, device.batteryPercent, true, device.symbolName}},
                AlertDuration::bluetooth, {self->settings_.enableBluetoothHUD});
        }
    };
}

void IslandStore::copyPrivacyAndSchedule() {
    setPrivacyState(privacyService_->privacyState());
    setScheduleItems(privacyService_->scheduleItems());
    setCalendarEvents(privacyService_->todayCalendarEvents());
    setIsCalendarAuthorized(privacyService_->isCalendarAuthorized());
}

void IslandStore::performHotKeyAction(HotKeyService::Action action) {
    switch (action) {
    case HotKeyService::Action::toggleIslandEnabled:
        toggleIslandEnabled();
        break;
    case HotKeyService::Action::toggleExpanded:
        toggleExpanded(std::nullopt);
        break;
    case HotKeyService::Action::openManager:
        if (onOpenManagerRequested) {
            onOpenManagerRequested();
        }
        break;
    case HotKeyService::Action::toggleFocusTimer:
        // For example, when no timer is active, this starts a 25-minute focus countdown; otherwise
        // it pauses or resumes the running timer.
        if (timer_.isActive) {
            timerService_->togglePauseResume();
        } else {
            demoStartTimer(25);
        }
        break;
    }
}

// Turns the island on, enables the timer module and closes the card before the countdown starts.
// For example, 25 minutes becomes 1500 seconds.
void IslandStore::demoStartTimer(std::int64_t minutes) {
    switchOnForDemo();
    enableSetting(&IslandSettings::enableTimerModule);
    closeCardForDemo();
    timerService_->startCountdown(minutes * 60, TimerService::focusTitle(minutes));
}

void IslandStore::handleMediaSnapshot(const MediaPlaybackSnapshot& snapshot, const QImage& artwork) {
    // The service hands over the same picture with every tick; only a new one is a change.
    ArtworkImage image = mediaArtwork_;
    if (artwork.isNull()) {
        image = nullptr;
    } else if (!image || image->cacheKey() != artwork.cacheKey()) {
        image = std::make_shared<const QImage>(artwork);
    }

    // The comparison uses media_ before setMedia overwrites it. A new title always refreshes the
    // lyrics. The same title refreshes only when the active flag or the duration changes, for
    // example a duration going from 0 to 215.
    bool refreshLyrics = true;
    if (snapshot.title == media_.title) {
        // A new duration may be the real length of a track that came without one.
        refreshLyrics =
            media_.isActive != snapshot.isActive || media_.durationSeconds != snapshot.durationSeconds;
    }
    setMedia(snapshot);
    setMediaArtwork(std::move(image));
    if (refreshLyrics) {
        lyricsService_->updateForMedia(snapshot, mediaService_->isTrackLengthKnown());
    }
    // Runs on every snapshot; the setters notify only when the lines or the note actually changed.
    copyLyrics();

    // The sneak peek is updated in place only by active snapshots, so an inactive one leaves the
    // last active state on the banner.
    if (activeAlert_ && activeAlert_->kind.is<TransientAlertKind::MediaSneakPeek>() && snapshot.isActive) {
        TransientAlertPayload updated = *activeAlert_;
        updated.kind = TransientAlertKind{TransientAlertKind::MediaSneakPeek{snapshot}};
        setActiveAlert(std::move(updated));
    }
    recomputeState();
}

void IslandStore::copyAudioState() {
    // Copies only volume and mute; the device name and symbol are left as they are.
    setCurrentVolume(coreAudio_->currentVolume());
    setIsMuted(coreAudio_->isMuted());
}

void IslandStore::copyAudioDevice() {
    copyAudioState();
    setCurrentAudioDeviceName(coreAudio_->currentDeviceName());
    setCurrentAudioDeviceSymbol(coreAudio_->currentDeviceSymbol());
}

void IslandStore::copyLyrics() {
    setLyricLines(lyricsService_->currentLines());
    setLyricsStatusNote(lyricsService_->statusNote());
}

// ---- telemetry and full screen -----------------------------------------------------------------

void IslandStore::startTelemetryLoop() {
    // Cancelling first stops a repeated call from leaving two loops running.
    telemetryTask_.cancel();
    QPointer<IslandStore> self(this);
    auto iteration = [self] {
        if (!self) {
            return;
        }
        SystemTelemetrySnapshot sample = self->systemMonitor_->sample();
        // No recompute: the surface follows on the next recomputation.
        self->setTelemetry(std::move(sample));
        self->evaluateFullscreenStateAsync();
    };
    // Takes the first sample at once, then one every 2 seconds.
    iteration();
    telemetryTask_ = platform_.scheduler.every(2.0, iteration);
}

void IslandStore::installWorkspaceObservers() {
    QPointer<IslandStore> self(this);
    platform_.windows.observeActivation([self] {
        if (self) {
            self->evaluateFullscreenStateAsync();
        }
    });
    // The flags record that observation was installed, so that stop removes it.
    fullscreenObserver_ = true;
    platform_.screens.observeChanges([self] {
        if (self) {
            self->refreshScreens();
        }
    });
    screenObserver_ = true;
}

void IslandStore::evaluateFullscreenStateAsync() {
    // With the setting off, the island is unhidden at once and no window snapshot is requested.
    if (!settings_.hideInFullscreen) {
        setIsFullscreenHidden(false);
        return;
    }
    // The frame and process id are captured when the request is made, so the answer is judged
    // against the screen as it was then.
    const Rect target = targetScreen().frame;
    const std::int64_t ownPID = platform_.processID;
    QPointer<IslandStore> self(this);
    platform_.windows.snapshotAsync([self, target, ownPID](std::optional<WindowListSnapshot> list) {
        if (!self) {
            return;
        }
        bool found = false;
        // A missing window list counts as no full-screen window, so the island is shown.
        if (list) {
            for (const auto& window : list->windows) {
                if (detectFullscreenWindow(window, target, ownPID, list->frontmostPID)) {
                    found = true;
                    break;
                }
            }
        }
        self->setIsFullscreenHidden(found);
    });
}

bool IslandStore::detectFullscreenWindow(const WindowDescription& window, const Rect& targetFrame,
                                         std::int64_t ownPID, std::optional<std::int64_t> frontmostPID) {
    // Each missing field excludes the window. The frontmost process id and the isFullscreen flag
    // exclude it only when they are present and disagree.
    if (!window.layer || *window.layer != 0) {
        return false;
    }
    if (!window.ownerPID || *window.ownerPID == ownPID) {
        return false;
    }
    if (!window.ownerName || *window.ownerName == "Finder" || *window.ownerName == "Dock") {
        return false;
    }
    if (!window.bounds) {
        return false;
    }
    if (frontmostPID && *window.ownerPID != *frontmostPID) {
        return false;
    }
    // Where the desktop says so, a window that is not in the full-screen state is not one,
    // however large it was made.
    if (window.isFullscreen && !*window.isFullscreen) {
        return false;
    }
    const Rect& b = *window.bounds;
    // The y coordinate is not compared. For example, with a target of x 0, width 1440 and height
    // 900, a window 1437 wide passes because the difference of 3 is below 4, while one 1436 wide
    // fails.
    return std::abs(b.x - targetFrame.x) < 4 && std::abs(b.width - targetFrame.width) < 4 &&
           std::abs(b.height - targetFrame.height) < 4;
}

// ---- audio and lyrics --------------------------------------------------------------------------

void IslandStore::setSystemVolume(float volume) {
    coreAudio_->setVolume(volume);
    // The store copies back what the audio service reports rather than the requested value.
    copyAudioState();
}

void IslandStore::toggleMute() {
    // The toggle is based on the audio service's own mute state, not on the store's copy.
    coreAudio_->setMuted(!coreAudio_->isMuted());
    copyAudioState();
}

void IslandStore::toggleLyricsInExpanded() {
    IslandSettings next = settings_;
    next.showLyricsInExpanded = !next.showLyricsInExpanded;
    setSettings(next);
    // The lyrics are fetched again for the current track at once, because handleMediaSnapshot only
    // refreshes them when the track changes.
    lyricsService_->updateForMedia(media_, mediaService_->isTrackLengthKnown());
    copyLyrics();
}

} // namespace quillmere
