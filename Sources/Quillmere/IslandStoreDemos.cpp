/*
 * Puts the island into states a user would otherwise reach through the desktop. Each demonstration
 * first turns the island on through the persisted settings hook and usually closes the card. It
 * then either presents an alert itself or drives a service's simulation, so the store's wired
 * service callbacks update it as real events would. Sending a shelf item shows progress only from
 * the shelf service's completion callback.
 */
#include "Quillmere/IslandStore.hpp"

#include <QPointer>

namespace quillmere {

// Edits a copy and hands it to setSettings rather than writing the field, so the settings hook
// persists the change; the pointer-to-member picks which switch is set.
void IslandStore::enableSetting(bool IslandSettings::*flag) {
    IslandSettings next = settings_;
    next.*flag = true;
    setSettings(next);
}

void IslandStore::switchOnForDemo() {
    if (!settings_.isEnabled) {
        enableSetting(&IslandSettings::isEnabled);
    }
}

void IslandStore::closeCardForDemo() {
    setIsExpanded(false);
}

void IslandStore::demoPlayMusic() {
    switchOnForDemo();
    if (!settings_.enableMediaModule) {
        enableSetting(&IslandSettings::enableMediaModule);
    }
    closeCardForDemo();
    // The pending dismissal stays; it finds nothing of its own to clear.
    setActiveAlert(std::nullopt);
    // Repeated demos step through the demo tracks: already in demo mode on track 2, the next call
    // starts track 3; outside demo mode it starts at 0.
    const std::int64_t track = media_.isDemoMode ? media_.demoTrackIndex + 1 : 0;
    mediaService_->startDemoPlayback(track, settings_.enableMediaSneakPeek);
}

void IslandStore::demoSneakPeek() {
    switchOnForDemo();
    if (!settings_.enableMediaModule) {
        enableSetting(&IslandSettings::enableMediaModule);
    }
    closeCardForDemo();
    // Media already playing gets its peek straight from the current media state; otherwise demo
    // playback is started with the peek flag on, so the media service raises it.
    if (media_.isActive) {
        presentTransientAlert(makeAlert({TransientAlertKind::MediaSneakPeek{media_}}, 3.2));
    } else {
        mediaService_->startDemoPlayback(0, true);
    }
}

void IslandStore::demoSplitIsland() {
    switchOnForDemo();
    enableSetting(&IslandSettings::enableMediaModule);
    enableSetting(&IslandSettings::enableTimerModule);
    closeCardForDemo();
    setActiveAlert(std::nullopt);
    if (!media_.isActive) {
        mediaService_->startDemoPlayback(0, false);
    }
    timerService_->setSnapshot(TimerSnapshot::make(true, true, 1500, 1500, "番茄专注"));
    // Calls the service's change callback itself, when one is installed, so the store receives the
    // new snapshot before the ticker starts.
    if (timerService_->onSnapshotChanged) {
        timerService_->onSnapshotChanged(timerService_->snapshot());
    }
    timerService_->startTicker();
}

void IslandStore::demoAppLaunch() {
    switchOnForDemo();
    enableSetting(&IslandSettings::enableAppLaunchHUD);
    closeCardForDemo();
    appLifecycleService_->simulateAppLaunch("Safari 浏览器", "com.apple.Safari");
}

void IslandStore::demoSilentRing() {
    switchOnForDemo();
    closeCardForDemo();
    // Repeated taps alternate: if a silent-ring alert is showing, the new one flips its muted
    // state; otherwise it starts muted.
    bool muted = true;
    if (activeAlert_) {
        if (const auto* ring = activeAlert_->kind.get<TransientAlertKind::SilentRing>()) {
            muted = !ring->isMuted;
        }
    }
    presentTransientAlert(makeAlert({TransientAlertKind::SilentRing{muted}}, 2.0));
}

void IslandStore::demoFaceID() {
    switchOnForDemo();
    closeCardForDemo();
    presentFaceIDSequence();
}

void IslandStore::demoIncomingCall() {
    switchOnForDemo();
    closeCardForDemo();
    // While a call is active, the demo ends it instead of ringing again.
    if (activeCall_.isActive) {
        endActiveCall();
        return;
    }
    presentTransientAlert(
        makeAlert({TransientAlertKind::IncomingCall{"Ivo Pell", "FaceTime 音频来电"}}, 8.0));
}

void IslandStore::demoVolumeHUD() {
    switchOnForDemo();
    closeCardForDemo();
    // Alternates the level around 0.72: a current volume of 0.8 shows 0.42, and 0.5 shows 0.84.
    const float scalar = currentVolume_ > 0.72f ? 0.42f : 0.84f;
    presentTransientAlert(
        makeAlert({TransientAlertKind::Volume{scalar, false, currentAudioDeviceName_}}, 2.4));
}

void IslandStore::demoBrightnessHUD() {
    switchOnForDemo();
    closeCardForDemo();
    presentTransientAlert(makeAlert({TransientAlertKind::Brightness{0.78f}}, 2.2));
}

void IslandStore::demoBluetoothHUD() {
    switchOnForDemo();
    closeCardForDemo();
    presentTransientAlert(
        makeAlert({TransientAlertKind::Bluetooth{"AirPods Pro", std::int64_t{88}, true, "airpodspro"}}, 3.2));
}

void IslandStore::demoBatteryHUD() {
    switchOnForDemo();
    closeCardForDemo();
    presentTransientAlert(makeAlert({TransientAlertKind::Battery{92, true, "Magic Keyboard"}}, 2.4));
}

void IslandStore::demoAirDrop() {
    switchOnForDemo();
    closeCardForDemo();
    presentAirDropProgressSequence("MacMini_Design_Spec.pdf");
}

void IslandStore::demoToggleLyrics() {
    switchOnForDemo();
    if (!media_.isActive) {
        mediaService_->startDemoPlayback(0, false);
    }
    enableSetting(&IslandSettings::showLyricsInExpanded);
    toggleExpanded(ExpandedTab::media);
}

void IslandStore::demoToggleExpand() {
    switchOnForDemo();
    // An open card closes; a closed one opens on the tab already selected.
    if (isExpanded_) {
        toggleExpanded(std::nullopt);
    } else {
        toggleExpanded(selectedTab_);
    }
}

void IslandStore::sendItemViaAirDropWithHUD(const ShelfItem& item,
                                            DropShelfService::ShareTargetChooser choose) {
    // The progress is a fixed animation, so it runs only once a device really took the item;
    // showing it for an item that went nowhere would report a failure as a success.
    QPointer<IslandStore> self(this);
    dropShelfService_->sendViaAirDrop(item, std::move(choose), [self, title = item.title](bool taken) {
        if (!self) {
            return;
        }
        if (taken) {
            self->setStatusNote(std::nullopt);
            self->presentAirDropProgressSequence(title);
        } else {
            self->setStatusNote("没有可以接收的设备，未能发送");
        }
    });
}

void IslandStore::stopDemoIfActive() {
    // Only demo playback is stopped; real playback from a player is left alone.
    if (media_.isDemoMode) {
        mediaService_->stopDemoPlayback();
    }
}

} // namespace quillmere
