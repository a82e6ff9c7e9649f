#pragma once

#include <pulse/thread-mainloop.h>

namespace quillmere {

// Holds a libpulse threaded loop's lock for a scope; the loop thread holds it whenever it runs
// our callbacks. The lock is recursive. Without a loop (libpulse could not make one) there is no
// other thread to keep out, and nothing is locked.
class PulseLoopLock {
public:
    explicit PulseLoopLock(pa_threaded_mainloop* loop) : loop_(loop) {
        if (loop_ != nullptr) {
            pa_threaded_mainloop_lock(loop_);
        }
    }
    ~PulseLoopLock() {
        if (loop_ != nullptr) {
            pa_threaded_mainloop_unlock(loop_);
        }
    }
    PulseLoopLock(const PulseLoopLock&) = delete;
    PulseLoopLock& operator=(const PulseLoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

} // namespace quillmere
