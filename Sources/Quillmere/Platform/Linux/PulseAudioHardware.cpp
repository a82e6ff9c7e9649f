#include "Quillmere/Platform/Linux/PulseAudioHardware.hpp"

#include <algorithm>
#include <climits>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/volume.h>
#include <utility>
#include <vector>

namespace quillmere {

namespace pulse_detail {

using Clock = std::chrono::steady_clock;

struct Sink {
    std::uint32_t index = PA_INVALID_INDEX;
    std::optional<std::string> description;
    std::vector<pa_volume_t> channelVolumes;
    bool muted = false;
    bool running = false;
};

struct SinkQuery {
    // False when the server could not be asked or did not reply in time.
    bool answered = false;
    // Empty when the server replied that it has no such sink.
    std::optional<Sink> sink;
};

// One client connection driven by its own main loop, which only ever runs inside a query and
// never longer than that query's deadline. Not thread-safe; the owner serialises access.
class Connection {
public:
    static std::unique_ptr<Connection> open(const std::string& server, Clock::time_point deadline) {
        std::unique_ptr<Connection> connection(new Connection);
        if (connection->loop_ == nullptr || connection->context_ == nullptr) {
            return nullptr;
        }
        // Starting a sound server is the desktop's business; a reader that spawned one would
        // also wait far longer than its deadline.
        if (pa_context_connect(connection->context_, server.empty() ? nullptr : server.c_str(),
                               PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return nullptr;
        }
        const bool settled = connection->runUntil(
            [&] {
                const auto state = pa_context_get_state(connection->context_);
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            },
            deadline);
        if (!settled || !connection->isReady()) {
            return nullptr;
        }
        return connection;
    }

    ~Connection() {
        if (context_ != nullptr) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_ != nullptr) {
            pa_mainloop_free(loop_);
        }
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isReady() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }

    SinkQuery querySink(std::optional<std::uint32_t> index, Clock::time_point deadline) {
        SinkQuery query;
        // The server resolves the alias itself, which saves asking for the default sink's name
        // first; PipeWire's pulse server understands it as well.
        pa_operation* operation =
            index ? pa_context_get_sink_info_by_index(context_, *index, &Connection::onSinkInfo, &query)
                  : pa_context_get_sink_info_by_name(context_, "@DEFAULT_SINK@", &Connection::onSinkInfo,
                                                     &query);
        if (operation == nullptr) {
            return {};
        }
        const bool finished =
            runUntil([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, deadline);
        if (!finished) {
            // Cancelling detaches the callback, which would otherwise write into `query`
            // after it is gone.
            pa_operation_cancel(operation);
            query = {};
        }
        pa_operation_unref(operation);
        return query;
    }

private:
    Connection()
        : loop_(pa_mainloop_new()),
          context_(loop_ != nullptr ? pa_context_new(pa_mainloop_get_api(loop_), "Quillmere") : nullptr) {}

    static void onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* userdata) {
        auto& query = *static_cast<SinkQuery*>(userdata);
        if (eol < 0) {
            query.answered = pa_context_errno(context) == PA_ERR_NOENTITY;
            return;
        }
        if (eol > 0) {
            query.answered = true;
            return;
        }
        Sink sink;
        sink.index = info->index;
        if (info->description != nullptr) {
            sink.description = std::string(info->description);
        }
        if (pa_cvolume_valid(&info->volume) != 0) {
            sink.channelVolumes.assign(info->volume.values, info->volume.values + info->volume.channels);
        }
        sink.muted = info->mute != 0;
        sink.running = info->state == PA_SINK_RUNNING;
        query.sink = std::move(sink);
    }

    // Drives the loop until `done` holds; false when the deadline passed first or the loop broke.
    template <typename Done> bool runUntil(Done done, Clock::time_point deadline) {
        while (!done()) {
            const auto now = Clock::now();
            if (now >= deadline) {
                return false;
            }
            const auto remaining =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
            const int timeout = static_cast<int>(std::clamp<std::int64_t>(remaining, 1, INT_MAX));
            if (pa_mainloop_prepare(loop_, timeout) < 0 || pa_mainloop_poll(loop_) < 0 ||
                pa_mainloop_dispatch(loop_) < 0) {
                return false;
            }
        }
        return true;
    }

    pa_mainloop* loop_;
    pa_context* context_;
};

} // namespace pulse_detail

namespace {

using pulse_detail::Sink;

double mainVolume(const Sink& sink) {
    double sum = 0.0;
    for (const auto volume : sink.channelVolumes) {
        sum += volume;
    }
    return sum / static_cast<double>(sink.channelVolumes.size()) / PA_VOLUME_NORM;
}

bool sinkHas(const Sink& sink, AudioPropertyAddress address) {
    switch (address.property) {
    case AudioDeviceProperty::Name:
        return sink.description.has_value();
    case AudioDeviceProperty::VirtualMainVolume:
        return address.element == 0 && !sink.channelVolumes.empty();
    case AudioDeviceProperty::VolumeScalar:
        return !sink.channelVolumes.empty() && address.element <= sink.channelVolumes.size();
    case AudioDeviceProperty::Mute:
    case AudioDeviceProperty::IsRunningSomewhere:
        return address.element == 0;
    }
    return false;
}

} // namespace

PulseAudioHardware::PulseAudioHardware(std::string server, std::chrono::milliseconds timeout)
    : server_(std::move(server)), timeout_(timeout) {}

PulseAudioHardware::~PulseAudioHardware() = default;

pulse_detail::SinkQuery PulseAudioHardware::querySink(std::optional<std::uint32_t> index) {
    std::lock_guard lock(mutex_);
    const auto deadline = pulse_detail::Clock::now() + timeout_;
    // A kept connection may have died with a server restart since the last query; that earns one
    // fresh attempt. A connection that has just been opened and fails gets none.
    for (bool reused = connection_ != nullptr;; reused = false) {
        if (connection_ == nullptr || !connection_->isReady()) {
            connection_ = pulse_detail::Connection::open(server_, deadline);
            if (connection_ == nullptr) {
                return {};
            }
            reused = false;
        }
        auto query = connection_->querySink(index, deadline);
        if (query.answered) {
            return query;
        }
        // No reply means the connection is broken or the server stalled; either way it cannot
        // be trusted with the next query.
        const bool died = !connection_->isReady();
        connection_.reset();
        if (!reused || !died) {
            return {};
        }
    }
}

std::optional<Sink> PulseAudioHardware::sink(AudioDeviceID device) {
    if (device == kNoAudioDevice) {
        return std::nullopt;
    }
    return querySink(device - 1).sink;
}

std::optional<AudioDeviceID> PulseAudioHardware::defaultOutputDevice() {
    auto query = querySink(std::nullopt);
    if (!query.answered) {
        return std::nullopt;
    }
    if (!query.sink || query.sink->index == PA_INVALID_INDEX) {
        return kNoAudioDevice;
    }
    return query.sink->index + 1;
}

bool PulseAudioHardware::hasProperty(AudioDeviceID device, AudioPropertyAddress address) {
    const auto found = sink(device);
    return found && sinkHas(*found, address);
}

std::optional<std::string> PulseAudioHardware::readString(AudioDeviceID device,
                                                          AudioPropertyAddress address) {
    if (address.property != AudioDeviceProperty::Name) {
        return std::nullopt;
    }
    auto found = sink(device);
    if (!found || !sinkHas(*found, address)) {
        return std::nullopt;
    }
    return std::move(found->description);
}

std::optional<float> PulseAudioHardware::readFloat(AudioDeviceID device, AudioPropertyAddress address) {
    if (address.property != AudioDeviceProperty::VirtualMainVolume &&
        address.property != AudioDeviceProperty::VolumeScalar) {
        return std::nullopt;
    }
    const auto found = sink(device);
    if (!found || !sinkHas(*found, address)) {
        return std::nullopt;
    }
    if (address.element == 0) {
        return static_cast<float>(mainVolume(*found));
    }
    return static_cast<float>(static_cast<double>(found->channelVolumes[address.element - 1]) /
                              PA_VOLUME_NORM);
}

std::optional<std::uint32_t> PulseAudioHardware::readUInt32(AudioDeviceID device,
                                                            AudioPropertyAddress address) {
    if (address.property != AudioDeviceProperty::Mute &&
        address.property != AudioDeviceProperty::IsRunningSomewhere) {
        return std::nullopt;
    }
    const auto found = sink(device);
    if (!found || !sinkHas(*found, address)) {
        return std::nullopt;
    }
    const bool value = address.property == AudioDeviceProperty::Mute ? found->muted : found->running;
    return value ? 1u : 0u;
}

} // namespace quillmere
