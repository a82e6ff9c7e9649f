#pragma once

#include "Quillmere/Platform/AudioHardware.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <variant>

namespace quillmere {

// Scripted audio devices for tests and demonstrations. A property is absent until it is set,
// and can be made present but unreadable to imitate hardware that refuses a read.
class SimulatedAudioHardware final : public AudioHardware {
public:
    struct Failing {};
    using Value = std::variant<Failing, float, std::uint32_t, std::string>;

    // Adding a device that exists already keeps its properties.
    void addDevice(AudioDeviceID device);
    // Removing the default device leaves the system without one, as unplugging it would.
    void removeDevice(AudioDeviceID device);

    // Ignored for kNoAudioDevice and for devices that were never added.
    void setProperty(AudioDeviceID device, AudioPropertyAddress address, Value value);
    void removeProperty(AudioDeviceID device, AudioPropertyAddress address);

    // kNoAudioDevice means the system has no default device. Any other id need not exist.
    void setDefaultOutputDevice(AudioDeviceID device);
    void setDefaultOutputDeviceFailing(bool failing);

    std::optional<AudioDeviceID> defaultOutputDevice() override;
    bool hasProperty(AudioDeviceID device, AudioPropertyAddress address) override;
    std::optional<std::string> readString(AudioDeviceID device, AudioPropertyAddress address) override;
    std::optional<float> readFloat(AudioDeviceID device, AudioPropertyAddress address) override;
    std::optional<std::uint32_t> readUInt32(AudioDeviceID device, AudioPropertyAddress address) override;

private:
    template <typename T> std::optional<T> read(AudioDeviceID device, AudioPropertyAddress address);

    std::mutex mutex_;
    std::map<AudioDeviceID, std::map<AudioPropertyAddress, Value>> devices_;
    AudioDeviceID defaultDevice_ = kNoAudioDevice;
    bool defaultDeviceFailing_ = false;
};

} // namespace quillmere
