#pragma once

#include "Quillmere/Platform/AudioOutput.hpp"

#include <memory>
#include <string>

namespace quillmere {

class PulseAudioConnection;

// The default sink of a PulseAudio server (or PipeWire's pulse server), followed through the
// server's change notifications on libpulse's own thread. That thread only asks the server and
// posts finished values to the thread that created this object, which must run a Qt event loop.
// It has no timers: while nothing changes it sleeps. A server is never started on our behalf,
// and a lost server is not retried by itself: the owner calls connect() when it wants. It may
// share its connection with the program's other clients of the same server.
class PulseAudioOutput final : public AudioOutput {
public:
    // The sink properties that tell how a device is attached.
    struct SinkFacts {
        std::string bus;           // device.bus: "bluetooth", "usb", "pci"...
        std::string formFactor;    // device.form_factor: "internal", "headset"...
        std::string deviceClass;   // device.class: "sound", "abstract", "filter"...
        std::string activePort;    // name of the active port
        std::string activeProfile; // device.profile.name
    };
    static AudioTransport inferTransport(const SinkFacts& facts);

    // An empty server name lets libpulse choose the way every client does (PULSE_SERVER,
    // client.conf, the user's runtime socket); otherwise a server string such as "unix:/path".
    // The connection is this object's own.
    explicit PulseAudioOutput(std::string server = {});
    // On a connection that other clients of the same server share.
    explicit PulseAudioOutput(std::shared_ptr<PulseAudioConnection> connection);
    ~PulseAudioOutput() override;
    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    void start(ChangeHandler onChange) override;
    void stop() override;
    void connect() override;
    void setVolume(AudioDeviceID device, float volume, WriteDone done = {}) override;
    void setMute(AudioDeviceID device, bool muted, WriteDone done = {}) override;

private:
    class Client;
    std::unique_ptr<Client> client_;
};

} // namespace quillmere
