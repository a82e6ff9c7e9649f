#pragma once

#include "Quillmere/Platform/AudioHardware.hpp"

#include <string>

namespace quillmere {

class CoreAudioMonitor {
public:
    // Stateless reads of the default output device. Each one turns any failure of the hardware
    // into a fixed default, so callers can show something sensible without checking errors.
    // They hold no state and may run on any thread, also before a Qt application object exists.
    static AudioDeviceID readDefaultOutputDeviceID(AudioHardware& hardware);
    static std::string readDeviceName(AudioHardware& hardware, AudioDeviceID device);
    static float readVolume(AudioHardware& hardware, AudioDeviceID device);
    static bool readMute(AudioHardware& hardware, AudioDeviceID device);
    static bool readIsRunning(AudioHardware& hardware, AudioDeviceID device);
};

} // namespace quillmere
