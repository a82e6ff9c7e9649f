#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillmere {

// Identifies one output device for as long as it exists; 0 means "no device".
using AudioDeviceID = std::uint32_t;
inline constexpr AudioDeviceID kNoAudioDevice = 0;

enum class AudioDeviceProperty {
    Name,               // text
    VirtualMainVolume,  // float, 1 = full scale; element 0 only. Some systems amplify past 1
    VolumeScalar,       // float as above; element 0 is the device as a whole, 1...n its channels
    Mute,               // unsigned, non-zero when muted
    IsRunningSomewhere, // unsigned, non-zero while any client plays through the device
};

struct AudioPropertyAddress {
    AudioDeviceProperty property;
    std::uint32_t element = 0;

    friend bool operator==(const AudioPropertyAddress&, const AudioPropertyAddress&) = default;
    friend auto operator<=>(const AudioPropertyAddress&, const AudioPropertyAddress&) = default;
};

// The audio system as a set of devices with individually addressed properties. Every query can
// fail, and a device may lack any property, so the callers decide which fallback to take.
// Implementations are safe to call from any thread, concurrently.
class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    // The system's default output device; kNoAudioDevice when there is none, nullopt when the
    // question could not be answered.
    virtual std::optional<AudioDeviceID> defaultOutputDevice() = 0;

    virtual bool hasProperty(AudioDeviceID device, AudioPropertyAddress address) = 0;

    // nullopt when the device or property is missing, the read fails, or the property holds
    // another kind of value.
    virtual std::optional<std::string> readString(AudioDeviceID device, AudioPropertyAddress address) = 0;
    virtual std::optional<float> readFloat(AudioDeviceID device, AudioPropertyAddress address) = 0;
    virtual std::optional<std::uint32_t> readUInt32(AudioDeviceID device, AudioPropertyAddress address) = 0;
};

} // namespace quillmere
