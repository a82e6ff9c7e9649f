#include "Quillmere/Platform/Linux/PulseAudioMicrophoneMonitor.hpp"

#include "Quillmere/Platform/Linux/PulseAudioConnection.hpp"

#include <QObject>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>
#include <set>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quillmere {

namespace {

// The process a stream belongs to, as its client announced it; nothing when it did not.
std::optional<long> processOf(const pa_proplist* properties) {
    const char* text =
        properties != nullptr ? pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    if (text == nullptr) {
        return std::nullopt;
    }
    long pid = 0;
    const auto end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, pid);
    if (error != std::errc{} || at != end) {
        return std::nullopt;
    }
    return pid;
}

} // namespace

// Everything that touches libpulse. The loop thread runs the callbacks with the loop's lock held;
// the main thread takes the lock only to hand a request over, never to wait for an answer.
class PulseAudioMicrophoneMonitor::Client final : public PulseAudioConnection::User {
public:
    explicit Client(std::shared_ptr<PulseAudioConnection> connection)
        : connection_(std::move(connection)), ownPid_(::getpid()) {}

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
            lastPosted_.reset();
        }
        attached_ =
            connection_->attach(*this, static_cast<pa_subscription_mask_t>(
                                           PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT));
        if (!attached_) {
            deliver(session_, {});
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
    }

    void connect() {
        if (attached_) {
            connection_->connect(*this);
        }
    }

private:
    // --- Loop thread, or the main thread holding the lock.

    void contextReady(pa_context*) override { query(); }

    void contextLost() override {
        forget();
        post({});
    }

    void serverEvent(pa_subscription_event_type_t, std::uint32_t) override { query(); }

    // Calls off the look in flight: the connection may go on for another user, and no answer
    // must come back to this one.
    void forget() {
        if (query_ != nullptr) {
            pa_operation_cancel(query_);
            pa_operation_unref(std::exchange(query_, nullptr));
        }
        querying_ = false;
        queryAgain_ = false;
    }

    // One look at the sources (which are monitors) and then at the capture streams. Notifications
    // come in bursts (a stream is created, attached and started); one look at a time, and one
    // more after it when anything happened meanwhile, keeps up with all of them.
    void query() {
        pa_context* context = connection_->readyContext();
        if (context == nullptr) {
            return;
        }
        if (querying_) {
            queryAgain_ = true;
            return;
        }
        monitorSources_.clear();
        recording_ = false;
        query_ = pa_context_get_source_info_list(context, &Client::onSource, this);
        querying_ = query_ != nullptr;
    }

    // The look is over, `answered` when it got to the end.
    void queryFinished(bool answered) {
        if (query_ != nullptr) {
            pa_operation_unref(std::exchange(query_, nullptr));
        }
        querying_ = false;
        if (answered) {
            post({true, recording_});
        }
        if (std::exchange(queryAgain_, false)) {
            query();
        }
    }

    void post(MicrophoneState state) {
        // Bursts of notifications mostly leave the answer as it was; only news is worth a wake-up.
        // Every failure is told, though: the owner retries on each one.
        if (state.connected && lastPosted_ == state) {
            return;
        }
        lastPosted_ = state;
        QMetaObject::invokeMethod(
            &receiver_, [this, session = session_, state] { deliver(session, state); }, Qt::QueuedConnection);
    }

    static void onSource(pa_context* context, const pa_source_info* info, int eol, void* userdata) {
        auto& self = *static_cast<Client*>(userdata);
        if (eol == 0) {
            if (info != nullptr && info->monitor_of_sink != PA_INVALID_INDEX) {
                self.monitorSources_.insert(info->index);
            }
            return;
        }
        pa_operation* operation =
            eol > 0 ? pa_context_get_source_output_info_list(context, &Client::onSourceOutput, &self)
                    : nullptr;
        if (operation == nullptr) {
            // The connection is going down, which its state reports.
            self.queryFinished(false);
            return;
        }
        // libpulse holds the listing that is ending while it calls back.
        if (pa_operation* ending = std::exchange(self.query_, operation)) {
            pa_operation_unref(ending);
        }
    }

    static void onSourceOutput(pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
        auto& self = *static_cast<Client*>(userdata);
        if (eol == 0) {
            if (info != nullptr && info->corked == 0 && self.monitorSources_.count(info->source) == 0 &&
                processOf(info->proplist) != self.ownPid_) {
                self.recording_ = true;
            }
            return;
        }
        self.queryFinished(eol > 0);
    }

    // --- Main thread.

    void deliver(std::uint64_t session, const MicrophoneState& state) {
        if (session != session_ || !onChange_) {
            return;
        }
        // The handler may stop this monitor from inside the call.
        const auto handler = onChange_;
        handler(state);
    }

    const std::shared_ptr<PulseAudioConnection> connection_;
    const long ownPid_;
    // Changed by the main thread only, and only while it holds the lock.
    std::uint64_t session_ = 0;

    // Main thread.
    bool attached_ = false;
    ChangeHandler onChange_;

    // Under the loop's lock.
    pa_operation* query_ = nullptr;
    bool querying_ = false;
    bool queryAgain_ = false;
    std::set<std::uint32_t> monitorSources_;
    bool recording_ = false;
    std::optional<MicrophoneState> lastPosted_;

    // Posted values are delivered through this object on the thread that created it; what is
    // still queued when it goes is dropped with it.
    QObject receiver_;
};

PulseAudioMicrophoneMonitor::PulseAudioMicrophoneMonitor(std::string server)
    : PulseAudioMicrophoneMonitor(std::make_shared<PulseAudioConnection>(std::move(server))) {}

PulseAudioMicrophoneMonitor::PulseAudioMicrophoneMonitor(std::shared_ptr<PulseAudioConnection> connection)
    : client_(std::make_unique<Client>(std::move(connection))) {}

PulseAudioMicrophoneMonitor::~PulseAudioMicrophoneMonitor() = default;

void PulseAudioMicrophoneMonitor::start(ChangeHandler onChange) {
    client_->start(std::move(onChange));
}

void PulseAudioMicrophoneMonitor::stop() {
    client_->stop();
}

void PulseAudioMicrophoneMonitor::connect() {
    client_->connect();
}

} // namespace quillmere
