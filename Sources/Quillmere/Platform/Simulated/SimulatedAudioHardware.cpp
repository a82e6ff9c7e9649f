#include "Quillmere/Platform/Simulated/SimulatedAudioHardware.hpp"

#include <utility>

namespace quillmere {

void SimulatedAudioHardware::addDevice(AudioDeviceID device) {
    if (device == kNoAudioDevice) {
        return;
    }
    std::lock_guard lock(mutex_);
    devices_.try_emplace(device);
}

void SimulatedAudioHardware::removeDevice(AudioDeviceID device) {
    std::lock_guard lock(mutex_);
    devices_.erase(device);
    if (defaultDevice_ == device) {
        defaultDevice_ = kNoAudioDevice;
    }
}

void SimulatedAudioHardware::setProperty(AudioDeviceID device, AudioPropertyAddress address, Value value) {
    std::lock_guard lock(mutex_);
    if (auto found = devices_.find(device); found != devices_.end()) {
        found->second.insert_or_assign(address, std::move(value));
    }
}

void SimulatedAudioHardware::removeProperty(AudioDeviceID device, AudioPropertyAddress address) {
    std::lock_guard lock(mutex_);
    if (auto found = devices_.find(device); found != devices_.end()) {
        found->second.erase(address);
    }
}

void SimulatedAudioHardware::setDefaultOutputDevice(AudioDeviceID device) {
    std::lock_guard lock(mutex_);
    defaultDevice_ = device;
}

void SimulatedAudioHardware::setDefaultOutputDeviceFailing(bool failing) {
    std::lock_guard lock(mutex_);
    defaultDeviceFailing_ = failing;
}

std::optional<AudioDeviceID> SimulatedAudioHardware::defaultOutputDevice() {
    std::lock_guard lock(mutex_);
    if (defaultDeviceFailing_) {
        return std::nullopt;
    }
    return defaultDevice_;
}

bool SimulatedAudioHardware::hasProperty(AudioDeviceID device, AudioPropertyAddress address) {
    std::lock_guard lock(mutex_);
    const auto found = devices_.find(device);
    return found != devices_.end() && found->second.contains(address);
}

template <typename T>
std::optional<T> SimulatedAudioHardware::read(AudioDeviceID device, AudioPropertyAddress address) {
    std::lock_guard lock(mutex_);
    const auto found = devices_.find(device);
    if (found == devices_.end()) {
        return std::nullopt;
    }
    const auto property = found->second.find(address);
    if (property == found->second.end()) {
        return std::nullopt;
    }
    if (const auto* value = std::get_if<T>(&property->second)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<std::string> SimulatedAudioHardware::readString(AudioDeviceID device,
                                                              AudioPropertyAddress address) {
    return read<std::string>(device, address);
}

std::optional<float> SimulatedAudioHardware::readFloat(AudioDeviceID device, AudioPropertyAddress address) {
    return read<float>(device, address);
}

std::optional<std::uint32_t> SimulatedAudioHardware::readUInt32(AudioDeviceID device,
                                                                AudioPropertyAddress address) {
    return read<std::uint32_t>(device, address);
}

} // namespace quillmere
