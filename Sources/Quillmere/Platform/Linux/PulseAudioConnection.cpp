/*
 * Shares one libpulse loop thread and one context among users, each attached with its own
 * subscription mask. attach() starts the thread lazily, records or updates the user, widens the
 * server subscription and connects. detach() removes the user, and the last one to leave closes
 * the context. On the loop thread, onContextState resubscribes and tells every user when the
 * context is ready, or tells each one it is lost on failure. onEvent forwards a notification only
 * to users whose mask covers its facility, and users_ and context_ change only under the loop's
 * lock.
 */
#include "Quillmere/Platform/Linux/PulseAudioConnection.hpp"

#include <algorithm>
#include <utility>

namespace quillmere {

PulseAudioConnection::PulseAudioConnection(std::string server)
    : server_(std::move(server)), loop_(pa_threaded_mainloop_new()) {
    // A null loop makes attach() return false forever and the destructor do nothing.
    if (loop_ != nullptr) {
        pa_threaded_mainloop_set_name(loop_, "quillmere-pulse");
    }
}

PulseAudioConnection::~PulseAudioConnection() {
    if (loop_ == nullptr) {
        return;
    }
    // Users are cleared and the context dropped under the lock before the thread stops, so no
    // callback reaches a user once destruction begins.
    if (loopRunning_) {
        {
            PulseLoopLock lock(loop_);
            users_.clear();
            dropContext();
        }
        pa_threaded_mainloop_stop(loop_);
    }
    pa_threaded_mainloop_free(loop_);
}

bool PulseAudioConnection::attach(User& user, pa_subscription_mask_t mask) {
    if (loop_ == nullptr) {
        return false;
    }
    // The thread starts on the first attach; a failed start leaves loopRunning_ false, so a later
    // attach tries again.
    if (!loopRunning_) {
        loopRunning_ = pa_threaded_mainloop_start(loop_) >= 0;
        if (!loopRunning_) {
            return false;
        }
    }
    PulseLoopLock lock(loop_);
    const auto found =
        std::find_if(users_.begin(), users_.end(), [&](const Attached& a) { return a.user == &user; });
    if (found != users_.end()) {
        // A user attached twice keeps a single entry, carrying the newer mask.
        found->mask = mask;
    } else {
        users_.push_back({&user, mask});
    }
    // Before the newcomer asks anything, so that no change after its answer goes unannounced.
    subscribe();
    connect(user);
    return true;
}

void PulseAudioConnection::detach(User& user) {
    if (!loopRunning_) {
        return;
    }
    PulseLoopLock lock(loop_);
    std::erase_if(users_, [&](const Attached& a) { return a.user == &user; });
    if (users_.empty()) {
        dropContext();
    } else {
        subscribe();
    }
}

void PulseAudioConnection::connect(User& user) {
    if (!loopRunning_) {
        return;
    }
    PulseLoopLock lock(loop_);
    // A user that has detached never causes a new context to be opened.
    if (std::none_of(users_.begin(), users_.end(), [&](const Attached& a) { return a.user == &user; })) {
        return;
    }
    if (context_ != nullptr) {
        const auto state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) {
            user.contextReady(context_);
            return;
        }
        if (PA_CONTEXT_IS_GOOD(state)) {
            return; // still connecting; its outcome is on its way to every user
        }
        // A failed or terminated context is replaced by a fresh one rather than reused.
        dropContext();
    }
    openContext();
}

pa_context* PulseAudioConnection::readyContext() const {
    return context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY ? context_ : nullptr;
}

void PulseAudioConnection::openContext() {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Quillmere");
    if (context_ == nullptr) {
        // Every attached user hears the failure, not only the one that asked.
        tellLost();
        return;
    }
    pa_context_set_state_callback(context_, &PulseAudioConnection::onContextState, this);
    pa_context_set_subscribe_callback(context_, &PulseAudioConnection::onEvent, this);
    // Starting a sound server is the desktop's business, and waiting for one would tie this
    // program to a server that may never come; the users retry on their own schedules.
    if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        dropContext();
        tellLost();
    }
}

void PulseAudioConnection::dropContext() {
    if (context_ != nullptr) {
        // Callbacks are unset before disconnecting, so the disconnect's own state changes are not
        // reported to users as a loss.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    // A fresh context starts with no subscription on the server.
    subscribed_ = PA_SUBSCRIPTION_MASK_NULL;
}

// The server keeps one mask per client: the union of what the users need, and no more, so that
// a user that left costs no wake-ups.
void PulseAudioConnection::subscribe() {
    if (readyContext() == nullptr) {
        return;
    }
    auto mask = static_cast<unsigned>(PA_SUBSCRIPTION_MASK_NULL);
    for (const auto& attached : users_) {
        mask |= static_cast<unsigned>(attached.mask);
    }
    const auto wanted = static_cast<pa_subscription_mask_t>(mask);
    // For example, users with SINK and SOURCE masks need SINK|SOURCE; when that is already
    // subscribed, no request is sent.
    if (wanted == subscribed_) {
        return;
    }
    if (pa_operation* operation = pa_context_subscribe(context_, wanted, nullptr, nullptr)) {
        // Recorded once the request is sent, without waiting for the server's acknowledgement.
        subscribed_ = wanted;
        pa_operation_unref(operation);
    }
}

void PulseAudioConnection::tellLost() {
    for (const auto& attached : users_) {
        attached.user->contextLost();
    }
}

void PulseAudioConnection::onContextState(pa_context* context, void* userdata) {
    auto& self = *static_cast<PulseAudioConnection*>(userdata);
    if (context != self.context_) {
        return;
    }
    const auto state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        // The new context has nothing subscribed yet, so the record is cleared to force
        // subscribe() to send the full union.
        self.subscribed_ = PA_SUBSCRIPTION_MASK_NULL;
        self.subscribe();
        for (const auto& attached : self.users_) {
            attached.user->contextReady(context);
        }
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        self.subscribed_ = PA_SUBSCRIPTION_MASK_NULL;
        self.tellLost();
    }
}

void PulseAudioConnection::onEvent(pa_context* context, pa_subscription_event_type_t type,
                                   std::uint32_t index, void* userdata) {
    auto& self = *static_cast<PulseAudioConnection*>(userdata);
    if (context != self.context_) {
        return;
    }
    // A facility's mask bit is the facility's number as a power of two.
    const auto facility = static_cast<unsigned>(type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK);
    for (const auto& attached : self.users_) {
        // For example, a source-output event has facility 3 and reaches only users whose mask has
        // bit 8 set.
        if ((static_cast<unsigned>(attached.mask) & (1u << facility)) != 0) {
            attached.user->serverEvent(type, index);
        }
    }
}

} // namespace quillmere
