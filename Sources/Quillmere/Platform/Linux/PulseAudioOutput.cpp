#include "Quillmere/Platform/Linux/PulseAudioOutput.hpp"

#include "Quillmere/Platform/Linux/PulseAudioConnection.hpp"
#include "QuillmereCore/UnicodeText.hpp"

#include <QObject>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>
#include <pulse/volume.h>
#include <string_view>
#include <utility>

namespace quillmere {

namespace {

bool isLetter(char c) {
    return c >= 'a' && c <= 'z';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Port and profile names such as "hdmi-output-0", "[Out] HDMI1", "DisplayPort 2" or "[Out] DP1".
// "dp" counts only as a word of its own, optionally numbered, so that no other name that merely
// contains the two letters passes.
bool namesDisplayOutput(std::string_view name) {
    const auto lowered = UnicodeText::asciiLowercase(name);
    if (lowered.find("hdmi") != std::string::npos || lowered.find("displayport") != std::string::npos) {
        return true;
    }
    for (auto at = lowered.find("dp"); at != std::string::npos; at = lowered.find("dp", at + 1)) {
        const bool startsWord = at == 0 || !isLetter(lowered[at - 1]);
        const auto after = at + 2;
        const bool endsWord = after == lowered.size() || !isLetter(lowered[after]) || isDigit(lowered[after]);
        if (startsWord && endsWord) {
            return true;
        }
    }
    return false;
}

std::string property(const pa_proplist* properties, const char* key) {
    const char* value = properties != nullptr ? pa_proplist_gets(properties, key) : nullptr;
    return value != nullptr ? value : "";
}

} // namespace

AudioTransport PulseAudioOutput::inferTransport(const SinkFacts& facts) {
    const auto bus = UnicodeText::asciiLowercase(facts.bus);
    const auto formFactor = UnicodeText::asciiLowercase(facts.formFactor);
    const auto deviceClass = UnicodeText::asciiLowercase(facts.deviceClass);
    // A Bluetooth headset also calls itself a headset; the radio is the better hint.
    if (bus == "bluetooth") {
        return AudioTransport::Bluetooth;
    }
    // A graphics card's audio sits on the PCI bus like the built-in codec; only its port or
    // profile tells them apart.
    if (namesDisplayOutput(facts.activePort) || namesDisplayOutput(facts.activeProfile)) {
        return AudioTransport::HdmiOrDisplayPort;
    }
    // A USB headset is a USB device first: its name, not its form factor, makes it headphones.
    if (bus == "usb") {
        return AudioTransport::Usb;
    }
    if (formFactor == "headset" || formFactor == "headphone" || formFactor == "handsfree") {
        return AudioTransport::Headphones;
    }
    if (formFactor == "internal" || bus == "pci" || bus == "platform") {
        return AudioTransport::BuiltIn;
    }
    if (deviceClass == "abstract" || deviceClass == "filter" || bus.empty()) {
        return AudioTransport::Virtual;
    }
    return AudioTransport::Unknown;
}

// Everything that touches libpulse. The loop thread runs the callbacks with the loop's lock held;
// the main thread takes the lock only to hand a request over, never to wait for an answer.
class PulseAudioOutput::Client final : public PulseAudioConnection::User {
public:
    explicit Client(std::shared_ptr<PulseAudioConnection> connection) : connection_(std::move(connection)) {}

    ~Client() {
        auto lock = connection_->lock();
        forget();
        connection_->detach(*this);
    }

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void start(ChangeHandler onChange) {
        onChange_ = std::move(onChange);
        {
            auto lock = connection_->lock();
            ++session_;
        }
        attached_ = connection_->attach(*this, static_cast<pa_subscription_mask_t>(
                                                   PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER));
        if (!attached_) {
            deliverState(session_, {});
        }
    }

    void stop() {
        {
            auto lock = connection_->lock();
            ++session_;
            forget();
            connection_->detach(*this);
        }
        attached_ = false;
        onChange_ = {};
        pendingDone_.clear();
    }

    void connect() {
        if (attached_) {
            connection_->connect(*this);
        }
    }

    void write(AudioDeviceID device, std::optional<float> volume, bool muted, WriteDone done) {
        const auto id = nextWrite_++;
        if (done) {
            pendingDone_.emplace(id, std::move(done));
        }
        if (!attached_) {
            postDone(session_, id, false);
            return;
        }
        auto lock = connection_->lock();
        pa_context* context = connection_->readyContext();
        if (context == nullptr || device == kNoAudioDevice) {
            postDone(session_, id, false);
            return;
        }
        auto& request = requests_.emplace_back(Request{this, session_, id, volume, muted});
        const std::uint32_t index = device - 1;
        if (volume) {
            // The balance between channels is kept, so the write needs the present channel levels.
            request.operation =
                pa_context_get_sink_info_by_index(context, index, &Client::onVolumeTarget, &request);
        } else {
            request.issued = true;
            request.operation = pa_context_set_sink_mute_by_index(context, index, muted ? 1 : 0,
                                                                  &Client::onWritten, &request);
        }
        if (request.operation == nullptr) {
            finish(&request, false);
        }
    }

private:
    struct Request {
        Client* client;
        std::uint64_t session;
        std::uint64_t id;
        std::optional<float> volume; // a volume write when set, else a mute write
        bool muted;
        bool issued = false;
        // The question or write in flight, held so that it can be called off.
        pa_operation* operation = nullptr;
    };

    // --- Loop thread, or the main thread holding the lock.

    void contextReady(pa_context*) override { queryDefaultSink(); }

    void contextLost() override {
        forget();
        postState({});
    }

    void serverEvent(pa_subscription_event_type_t type, std::uint32_t index) override {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        // Other sinks matter only once they become the default, which the server announces
        // as a change of its own.
        if (facility == PA_SUBSCRIPTION_EVENT_SINK && defaultIndex_ != PA_INVALID_INDEX &&
            index != defaultIndex_) {
            return;
        }
        queryDefaultSink();
    }

    static void release(pa_operation*& operation) {
        if (operation != nullptr) {
            pa_operation_unref(std::exchange(operation, nullptr));
        }
    }

    static void cancel(pa_operation*& operation) {
        if (operation != nullptr) {
            pa_operation_cancel(operation);
            release(operation);
        }
    }

    // Calls off everything in flight: the connection may go on for another user, and no answer
    // must come back to this one.
    void forget() {
        cancel(query_);
        for (auto& request : requests_) {
            cancel(request.operation);
            postDone(request.session, request.id, false);
        }
        requests_.clear();
        querying_ = false;
        queryAgain_ = false;
        answer_.reset();
        defaultIndex_ = PA_INVALID_INDEX;
    }

    void queryDefaultSink() {
        pa_context* context = connection_->readyContext();
        if (context == nullptr) {
            return;
        }
        // Notifications come in bursts (a slider drag, a device being set up); one question at a
        // time, and one more after it when anything happened meanwhile, keeps up with all of them.
        if (querying_) {
            queryAgain_ = true;
            return;
        }
        // The server resolves the alias itself, so there is no need to ask for its default sink
        // name first; PipeWire's pulse server understands it as well.
        query_ = pa_context_get_sink_info_by_name(context, "@DEFAULT_SINK@", &Client::onSinkInfo, this);
        if (query_ != nullptr) {
            querying_ = true;
            answer_.reset();
        }
    }

    void finish(Request* request, bool accepted) {
        postDone(request->session, request->id, accepted);
        release(request->operation);
        requests_.remove_if([&](const Request& r) { return &r == request; });
    }

    void postState(AudioOutputState state) {
        QMetaObject::invokeMethod(
            &receiver_,
            [this, session = session_, state = std::move(state)] { deliverState(session, state); },
            Qt::QueuedConnection);
    }

    void postDone(std::uint64_t session, std::uint64_t id, bool accepted) {
        QMetaObject::invokeMethod(
            &receiver_, [this, session, id, accepted] { deliverDone(session, id, accepted); },
            Qt::QueuedConnection);
    }

    static AudioOutputState stateOf(const pa_sink_info& info) {
        AudioOutputState state;
        state.connected = true;
        state.device = info.index + 1;
        state.sinkName = info.name != nullptr ? info.name : "";
        state.description = info.description != nullptr ? info.description : "";
        if (pa_cvolume_valid(&info.volume) != 0) {
            for (std::uint8_t channel = 0; channel < info.volume.channels; ++channel) {
                state.channelVolumes.push_back(
                    static_cast<float>(static_cast<double>(info.volume.values[channel]) / PA_VOLUME_NORM));
            }
        }
        // Every sink has at least the server's own mute.
        state.hasMute = true;
        state.muted = info.mute != 0;
        state.running = info.state == PA_SINK_RUNNING;
        SinkFacts facts;
        facts.bus = property(info.proplist, PA_PROP_DEVICE_BUS);
        facts.formFactor = property(info.proplist, PA_PROP_DEVICE_FORM_FACTOR);
        facts.deviceClass = property(info.proplist, PA_PROP_DEVICE_CLASS);
        facts.activeProfile = property(info.proplist, PA_PROP_DEVICE_PROFILE_NAME);
        if (info.active_port != nullptr && info.active_port->name != nullptr) {
            facts.activePort = info.active_port->name;
        }
        state.transport = inferTransport(facts);
        return state;
    }

    static void onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* userdata) {
        auto& self = *static_cast<Client*>(userdata);
        if (eol == 0) {
            if (info != nullptr) {
                self.answer_ = stateOf(*info);
            }
            return;
        }
        // libpulse holds the operation while it calls back.
        release(self.query_);
        self.querying_ = false;
        if (eol > 0 || pa_context_errno(context) == PA_ERR_NOENTITY) {
            AudioOutputState state;
            state.connected = true; // a server without any output device
            if (self.answer_) {
                state = std::move(*self.answer_);
            }
            self.answer_.reset();
            self.defaultIndex_ = state.device != kNoAudioDevice ? state.device - 1 : PA_INVALID_INDEX;
            self.postState(std::move(state));
        }
        // Any other failure means the connection is going down, which its state reports.
        if (self.queryAgain_) {
            self.queryAgain_ = false;
            self.queryDefaultSink();
        }
    }

    static void onVolumeTarget(pa_context* context, const pa_sink_info* info, int eol, void* userdata) {
        auto* request = static_cast<Request*>(userdata);
        auto& self = *request->client;
        if (eol == 0) {
            if (info == nullptr || request->issued || pa_cvolume_valid(&info->volume) == 0) {
                return;
            }
            pa_cvolume volume = info->volume;
            const auto target = static_cast<pa_volume_t>(
                std::lround(std::clamp(*request->volume, 0.0f, 1.0f) * static_cast<float>(PA_VOLUME_NORM)));
            const pa_volume_t average = pa_cvolume_avg(&volume);
            if (average == PA_VOLUME_MUTED) {
                pa_cvolume_set(&volume, volume.channels, target);
            } else {
                // Scaling the loudest channel by target/average moves the average to the target
                // and keeps every ratio between channels.
                const std::uint64_t loudest = pa_cvolume_max(&volume);
                const std::uint64_t scaled = (loudest * target + average / 2) / average;
                pa_cvolume_scale(&volume,
                                 static_cast<pa_volume_t>(std::min<std::uint64_t>(scaled, PA_VOLUME_MAX)));
            }
            if (pa_operation* operation = pa_context_set_sink_volume_by_index(context, info->index, &volume,
                                                                              &Client::onWritten, request)) {
                request->issued = true;
                // From now on the write is what could be called off.
                release(request->operation);
                request->operation = operation;
            }
            return;
        }
        // The end of the listing. Once the write went out, its own answer finishes the request.
        if (!request->issued) {
            self.finish(request, false);
        }
    }

    static void onWritten(pa_context*, int success, void* userdata) {
        auto* request = static_cast<Request*>(userdata);
        request->client->finish(request, success != 0);
    }

    // --- Main thread.

    void deliverState(std::uint64_t session, const AudioOutputState& state) {
        if (session != session_ || !onChange_) {
            return;
        }
        // The handler may stop this output from inside the call.
        const auto handler = onChange_;
        handler(state);
    }

    void deliverDone(std::uint64_t session, std::uint64_t id, bool accepted) {
        const auto found = pendingDone_.find(id);
        if (found == pendingDone_.end()) {
            return;
        }
        const auto done = std::move(found->second);
        pendingDone_.erase(found);
        if (session == session_) {
            done(accepted);
        }
    }

    const std::shared_ptr<PulseAudioConnection> connection_;
    // Changed by the main thread only, and only while it holds the lock, so that the loop
    // thread reads it under the lock and the main thread reads it freely.
    std::uint64_t session_ = 0;

    // Main thread.
    bool attached_ = false;
    ChangeHandler onChange_;
    std::map<std::uint64_t, WriteDone> pendingDone_;
    std::uint64_t nextWrite_ = 1;

    // Under the loop's lock.
    pa_operation* query_ = nullptr;
    bool querying_ = false;
    bool queryAgain_ = false;
    std::optional<AudioOutputState> answer_;
    std::uint32_t defaultIndex_ = PA_INVALID_INDEX;
    std::list<Request> requests_;

    // Posted values are delivered through this object on the thread that created it; what is
    // still queued when it goes is dropped with it.
    QObject receiver_;
};

PulseAudioOutput::PulseAudioOutput(std::string server)
    : PulseAudioOutput(std::make_shared<PulseAudioConnection>(std::move(server))) {}

PulseAudioOutput::PulseAudioOutput(std::shared_ptr<PulseAudioConnection> connection)
    : client_(std::make_unique<Client>(std::move(connection))) {}

PulseAudioOutput::~PulseAudioOutput() = default;

void PulseAudioOutput::start(ChangeHandler onChange) {
    client_->start(std::move(onChange));
}

void PulseAudioOutput::stop() {
    client_->stop();
}

void PulseAudioOutput::connect() {
    client_->connect();
}

void PulseAudioOutput::setVolume(AudioDeviceID device, float volume, WriteDone done) {
    client_->write(device, volume, false, std::move(done));
}

void PulseAudioOutput::setMute(AudioDeviceID device, bool muted, WriteDone done) {
    client_->write(device, std::nullopt, muted, std::move(done));
}

} // namespace quillmere
