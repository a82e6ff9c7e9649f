// The hardware half of the service: privacy dots from the microphone and camera watchers, and
// the brightness level that follows the keys.

#include "Quillmere/Services/PrivacyAndHardwareService.hpp"

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

float clampedBrightness(double level) {
    return static_cast<float>(
        std::clamp(level, static_cast<double>(PrivacyAndHardwareService::minimumBrightness), 1.0));
}

} // namespace

void PrivacyAndHardwareService::startHardware() {
    if (hardwareStarted_) {
        return;
    }
    hardwareStarted_ = true;
    // Each watcher gives its first answer on its own; until then its flag keeps its last value.
    microphone_.start([this](const MicrophoneState& state) { microphoneChanged(state); });
    camera_.start([this](bool inUse) { cameraChanged(inUse); });
    if (const auto level = brightnessKeys_.backlightLevel()) {
        estimatedBrightness_ = clampedBrightness(*level);
    }
    // Without keys to see, brightness simply never changes; nothing else depends on it.
    brightnessKeys_.start([this](BrightnessKey key) { brightnessKeyPressed(key); });
}

void PrivacyAndHardwareService::stopHardware() {
    if (!hardwareStarted_) {
        return;
    }
    hardwareStarted_ = false;
    microphone_.stop();
    camera_.stop();
    brightnessKeys_.stop();
    microphoneReconnectTask_.cancel();
    microphoneReconnectDelay_ = firstMicrophoneReconnectDelay;
    backlightSettleTask_.cancel();
}

void PrivacyAndHardwareService::refreshPrivacyIndicators() {
    if (!hardwareStarted_) {
        return;
    }
    // A server that is down is tried at once rather than at the next step of the back-off.
    microphoneReconnectTask_.cancel();
    microphone_.connect();
    camera_.refresh();
}

void PrivacyAndHardwareService::microphoneChanged(const MicrophoneState& state) {
    if (!hardwareStarted_) {
        return;
    }
    if (state.connected) {
        microphoneReconnectTask_.cancel();
        microphoneReconnectDelay_ = firstMicrophoneReconnectDelay;
    } else {
        scheduleMicrophoneReconnect();
    }
    // Without a sound server nobody can be recording through it.
    auto next = privacyState_;
    next.isMicrophoneActive = state.connected && state.inUse;
    updatePrivacy(next);
}

void PrivacyAndHardwareService::scheduleMicrophoneReconnect() {
    if (microphoneReconnectTask_.isPending()) {
        return;
    }
    microphoneReconnectTask_ = scheduler_.after(microphoneReconnectDelay_, [this] { microphone_.connect(); });
    microphoneReconnectDelay_ = std::min(microphoneReconnectDelay_ * 2.0, longestMicrophoneReconnectDelay);
}

void PrivacyAndHardwareService::cameraChanged(bool inUse) {
    if (!hardwareStarted_) {
        return;
    }
    auto next = privacyState_;
    next.isCameraActive = inUse;
    updatePrivacy(next);
}

void PrivacyAndHardwareService::updatePrivacy(PrivacyIndicatorState state) {
    if (state == privacyState_) {
        return;
    }
    privacyState_ = state;
    if (onPrivacyChanged) {
        onPrivacyChanged(privacyState_);
    }
}

void PrivacyAndHardwareService::brightnessKeyPressed(BrightnessKey key) {
    if (!hardwareStarted_) {
        return;
    }
    // The desktop changes the backlight for the same key, a moment later: read now, it would
    // still show the level before the press. The step from the last known level is shown at
    // once and corrected when the backlight has settled.
    const float step = key == BrightnessKey::up ? brightnessStep : -brightnessStep;
    estimatedBrightness_ = std::min(std::max(estimatedBrightness_ + step, minimumBrightness), 1.0f);
    if (brightnessKeys_.backlightLevel()) {
        backlightSettleTask_ = scheduler_.after(backlightSettleSeconds, [this] { backlightSettled(); });
    }
    if (onBrightnessChanged) {
        onBrightnessChanged(estimatedBrightness_);
    }
}

void PrivacyAndHardwareService::backlightSettled() {
    const auto level = brightnessKeys_.backlightLevel();
    if (!level || clampedBrightness(*level) == estimatedBrightness_) {
        return;
    }
    estimatedBrightness_ = clampedBrightness(*level);
    if (onBrightnessCorrected) {
        onBrightnessCorrected(estimatedBrightness_);
    }
}

} // namespace quillmere
