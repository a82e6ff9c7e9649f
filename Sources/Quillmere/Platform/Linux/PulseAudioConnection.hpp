#pragma once

#include "Quillmere/Platform/Linux/PulseLoopLock.hpp"

#include <cstdint>
#include <pulse/context.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <string>
#include <vector>

namespace quillmere {

// One libpulse thread and one context for the clients of a sound server in this process, so
// the output and the microphone watcher cost the server one client and us one thread, socket
// and memory pool. The context lives while any user is attached; a user that leaves takes only
// its own questions with it. A server is never started on our behalf, and a lost server is not
// retried by itself: a user calls connect() when it wants, and every user hears the outcome.
//
// The loop thread runs every callback with the loop's lock held. Users are told on that thread,
// or on the main thread that holds the lock while it calls attach() or connect().
class PulseAudioConnection {
public:
    class User {
    public:
        // The context is ready: a good moment to ask the server.
        virtual void contextReady(pa_context* context) = 0;
        // The context failed, the server went away or could not be reached. Questions in flight
        // are cancelled without an answer.
        virtual void contextLost() = 0;
        // A change notification of a facility in the user's mask.
        virtual void serverEvent(pa_subscription_event_type_t type, std::uint32_t index) = 0;

    protected:
        ~User() = default;
    };

    // An empty server name lets libpulse choose the way every client does (PULSE_SERVER,
    // client.conf, the user's runtime socket); otherwise a server string such as "unix:/path".
    explicit PulseAudioConnection(std::string server = {});
    ~PulseAudioConnection();
    PulseAudioConnection(const PulseAudioConnection&) = delete;
    PulseAudioConnection& operator=(const PulseAudioConnection&) = delete;

    // --- Main thread.

    // Holds the loop's lock for a scope; it may be taken again by the same thread.
    [[nodiscard]] PulseLoopLock lock() { return PulseLoopLock(loop_); }

    // False when libpulse could not make or start its thread: nothing will ever be told.
    // Otherwise joins `user` with the notifications in `mask` and connects as connect() does.
    bool attach(User& user, pa_subscription_mask_t mask);
    // Nothing is told to `user` after this returns. The last user to leave closes the context.
    void detach(User& user);
    // While ready, tells `user` so again; while connecting, waits for the outcome; otherwise
    // opens a new context, whose outcome every user hears. Never waits for the server.
    void connect(User& user);

    // --- Under the lock.

    // The context while it is ready, else nullptr.
    pa_context* readyContext() const;

private:
    struct Attached {
        User* user;
        pa_subscription_mask_t mask;
    };

    void openContext();
    void dropContext();
    void subscribe();
    void tellLost();
    static void onContextState(pa_context* context, void* userdata);
    static void onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                        void* userdata);

    const std::string server_;
    pa_threaded_mainloop* const loop_;
    // Main thread.
    bool loopRunning_ = false;

    // Changed by the main thread only, under the lock.
    std::vector<Attached> users_;

    // Under the lock.
    pa_context* context_ = nullptr;
    pa_subscription_mask_t subscribed_ = PA_SUBSCRIPTION_MASK_NULL;
};

} // namespace quillmere
