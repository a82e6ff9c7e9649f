#include "Quillmere/Services/CoreAudioMonitor.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace quillmere {

namespace {

constexpr const char* kNoDeviceName = "无输出设备";
constexpr const char* kUnknownDeviceName = "默认输出设备";
constexpr float kUnknownVolume = 0.5f;

// Devices differ in how they expose their level: some have one virtual main control, others
// only per-element scalars, and element 0 is not always readable on multi-channel hardware.
constexpr std::array kVolumeSources{
    AudioPropertyAddress{AudioDeviceProperty::VirtualMainVolume, 0},
    AudioPropertyAddress{AudioDeviceProperty::VolumeScalar, 0},
    AudioPropertyAddress{AudioDeviceProperty::VolumeScalar, 1},
    AudioPropertyAddress{AudioDeviceProperty::VolumeScalar, 2},
};

bool readFlag(AudioHardware& hardware, AudioDeviceID device, AudioPropertyAddress address) {
    if (device == kNoAudioDevice || !hardware.hasProperty(device, address)) {
        return false;
    }
    const auto value = hardware.readUInt32(device, address);
    return value && *value != 0;
}

} // namespace

AudioDeviceID CoreAudioMonitor::readDefaultOutputDeviceID(AudioHardware& hardware) {
    return hardware.defaultOutputDevice().value_or(kNoAudioDevice);
}

std::string CoreAudioMonitor::readDeviceName(AudioHardware& hardware, AudioDeviceID device) {
    if (device == kNoAudioDevice) {
        return kNoDeviceName;
    }
    auto name = hardware.readString(device, {AudioDeviceProperty::Name, 0});
    // A blank label would leave the island showing nothing at all where the device belongs.
    if (!name || name->empty()) {
        return kUnknownDeviceName;
    }
    return std::move(*name);
}

float CoreAudioMonitor::readVolume(AudioHardware& hardware, AudioDeviceID device) {
    if (device == kNoAudioDevice) {
        return 0.0f;
    }
    for (const auto& address : kVolumeSources) {
        if (!hardware.hasProperty(device, address)) {
            continue;
        }
        const auto value = hardware.readFloat(device, address);
        // NaN has no place on a 0...1 scale and would survive clamping, so it counts as unreadable.
        if (value && !std::isnan(*value)) {
            return std::clamp(*value, 0.0f, 1.0f);
        }
    }
    return kUnknownVolume;
}

bool CoreAudioMonitor::readMute(AudioHardware& hardware, AudioDeviceID device) {
    return readFlag(hardware, device, {AudioDeviceProperty::Mute, 0});
}

bool CoreAudioMonitor::readIsRunning(AudioHardware& hardware, AudioDeviceID device) {
    return readFlag(hardware, device, {AudioDeviceProperty::IsRunningSomewhere, 0});
}

} // namespace quillmere
