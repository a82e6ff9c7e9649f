#pragma once

#include "Quillmere/Platform/MicrophoneMonitor.hpp"

#include <memory>
#include <string>

namespace quillmere {

class PulseAudioConnection;

// Recording on a PulseAudio server (or PipeWire's pulse server): a capture stream of another
// process, not paused, on a source that is not the monitor of an output. Followed through the
// server's change notifications on libpulse's own thread, which only asks the server and posts
// finished values to the thread that created this object (it must run a Qt event loop). No
// timers, no polling; a server is never started on our behalf. It may share its connection with
// the program's other clients of the same server.
class PulseAudioMicrophoneMonitor final : public MicrophoneMonitor {
public:
    // An empty server name lets libpulse choose the way every client does (PULSE_SERVER,
    // client.conf, the user's runtime socket); otherwise a server string such as "unix:/path".
    // The connection is this object's own.
    explicit PulseAudioMicrophoneMonitor(std::string server = {});
    // On a connection that other clients of the same server share.
    explicit PulseAudioMicrophoneMonitor(std::shared_ptr<PulseAudioConnection> connection);
    ~PulseAudioMicrophoneMonitor() override;
    PulseAudioMicrophoneMonitor(const PulseAudioMicrophoneMonitor&) = delete;
    PulseAudioMicrophoneMonitor& operator=(const PulseAudioMicrophoneMonitor&) = delete;

    void start(ChangeHandler onChange) override;
    void stop() override;
    void connect() override;

private:
    class Client;
    std::unique_ptr<Client> client_;
};

} // namespace quillmere
