#pragma once

#include "Quillmere/Platform/AudioHardware.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quillmere {

namespace pulse_detail {
class Connection;
struct Sink;
struct SinkQuery;
} // namespace pulse_detail

// Output devices are the sinks of a PulseAudio server (or PipeWire's pulse server). A device id
// is the sink index plus one. The connection is opened on the first query and kept; a query
// that finds it broken opens a new one once. Every query gives up after `timeout`, so a missing
// or stalled server costs at most that long instead of blocking the caller. A server is never
// started on our behalf.
class PulseAudioHardware final : public AudioHardware {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{250};

    // An empty server name lets libpulse choose the way every client does (PULSE_SERVER,
    // client.conf, the user's runtime socket); otherwise a server string such as "unix:/path".
    explicit PulseAudioHardware(std::string server = {}, std::chrono::milliseconds timeout = kDefaultTimeout);
    ~PulseAudioHardware() override;

    PulseAudioHardware(const PulseAudioHardware&) = delete;
    PulseAudioHardware& operator=(const PulseAudioHardware&) = delete;

    std::optional<AudioDeviceID> defaultOutputDevice() override;
    bool hasProperty(AudioDeviceID device, AudioPropertyAddress address) override;
    std::optional<std::string> readString(AudioDeviceID device, AudioPropertyAddress address) override;
    std::optional<float> readFloat(AudioDeviceID device, AudioPropertyAddress address) override;
    std::optional<std::uint32_t> readUInt32(AudioDeviceID device, AudioPropertyAddress address) override;

private:
    // No index asks for the server's default sink.
    pulse_detail::SinkQuery querySink(std::optional<std::uint32_t> index);
    std::optional<pulse_detail::Sink> sink(AudioDeviceID device);

    const std::string server_;
    const std::chrono::milliseconds timeout_;
    std::mutex mutex_;
    std::unique_ptr<pulse_detail::Connection> connection_;
};

} // namespace quillmere
