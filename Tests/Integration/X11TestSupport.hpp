#pragma once

// A test's own client connection to a private X server: windows, atoms and properties made
// and read directly, and waiting on the server's socket instead of a clock. Also the peers of
// desktop tests: the window manager and X clients of our own that talk back line by line.

#include "ProcessSupport.hpp"
#include "Quillmere/Platform/Linux/X11Connection.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <poll.h>
#include <string>
#include <string_view>
#include <vector>
#include <xcb/xcb.h>

namespace quillmere::testing {

class X11TestConnection {
public:
    explicit X11TestConnection(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_) == 0) {
            screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        }
    }
    ~X11TestConnection() { xcb_disconnect(connection_); }
    X11TestConnection(const X11TestConnection&) = delete;
    X11TestConnection& operator=(const X11TestConnection&) = delete;

    bool connected() const { return xcb_connection_has_error(connection_) == 0 && screen_ != nullptr; }
    xcb_connection_t* get() const { return connection_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }

    xcb_atom_t atom(std::string_view name) const {
        const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // An unmapped child of the root window that reports the events in `eventMask`.
    xcb_window_t createWindow(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                              std::uint32_t eventMask = 0) const {
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, x, y, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_EVENT_MASK, &eventMask);
        return window;
    }

    // Broadcasts a startup-notification message as a launcher does: in 20-byte pieces from one
    // new window, the first as _NET_STARTUP_INFO_BEGIN. `withEnd` false leaves out the closing
    // NUL, so the message never ends.
    void sendStartupMessage(const std::string& text, bool withEnd = true) const {
        const xcb_window_t sender = createWindow(0, 0, 1, 1);
        std::string bytes = text;
        if (withEnd) {
            bytes.push_back('\0');
        }
        for (std::size_t at = 0; at < bytes.size(); at += 20) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 8;
            event.window = sender;
            event.type = atom(at == 0 ? "_NET_STARTUP_INFO_BEGIN" : "_NET_STARTUP_INFO");
            std::memcpy(event.data.data8, bytes.data() + at, std::min<std::size_t>(20, bytes.size() - at));
            xcb_send_event(connection_, 0, screen_->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                           reinterpret_cast<const char*>(&event));
        }
        xcb_flush(connection_);
    }

    // Returns once the server has handled every request sent so far.
    void sync() const {
        XcbReply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    // A window-list property (format 32, type WINDOW); empty when it is absent.
    std::vector<xcb_window_t> windows(xcb_window_t window, xcb_atom_t name) const {
        const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, name, XCB_ATOM_WINDOW, 0, 1024), nullptr));
        if (!reply || reply->format != 32) {
            return {};
        }
        const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
        return {values, values + xcb_get_property_value_length(reply.get()) / 4};
    }

    // Blocks until the server has sent something or `other` (ignored when negative) is
    // readable, at most `timeoutMs` (negative: no bound). `otherEvents` gets what happened on
    // `other`. False only when waiting itself failed.
    bool waitForInput(int other = -1, int timeoutMs = -1, short* otherEvents = nullptr) const {
        pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {other, POLLIN, 0}};
        const bool ok = ::poll(fds, 2, timeoutMs) >= 0 || errno == EINTR;
        if (otherEvents != nullptr) {
            *otherEvents = fds[1].revents;
        }
        return ok;
    }

    // Handles the server's events until `accept(event)` holds for one; false when the
    // connection breaks or `timeoutMs` passes first.
    template <typename Accept> bool waitForEvent(Accept accept, int timeoutMs = 10000) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
                if (accept(*event)) {
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (xcb_connection_has_error(connection_) != 0 || left.count() <= 0 ||
                !waitForInput(-1, static_cast<int>(left.count()))) {
                return false;
            }
        }
    }

    // Waits until `holds()` is true, checking again after each change of a property of
    // `window` (whose PropertyChange events must be selected); false after `timeoutMs`.
    template <typename Holds>
    bool waitForProperties(xcb_window_t window, Holds holds, int timeoutMs = 10000) const {
        sync();
        return holds() ||
               waitForEvent(
                   [&](const xcb_generic_event_t& event) {
                       return (event.response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                              reinterpret_cast<const xcb_property_notify_event_t&>(event).window == window &&
                              holds();
                   },
                   timeoutMs);
    }

    // A 32-bit property's values, of any type; empty when it is absent.
    std::vector<std::uint32_t> values(xcb_window_t window, std::string_view name) const {
        const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr));
        if (!reply || reply->format != 32) {
            return {};
        }
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        return {data, data + xcb_get_property_value_length(reply.get()) / 4};
    }

    // An EWMH request about `window` to the window manager.
    void sendRequest(xcb_window_t window, std::string_view type, std::array<std::uint32_t, 5> data) const {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom(type);
        std::copy(data.begin(), data.end(), event.data.data32);
        xcb_send_event(connection_, 0, root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    // Returns once the window manager has handled every request sent before, as it answers in
    // order; false when it does not answer. While it starts up it may not listen yet, so the
    // question is asked again, within a deadline.
    bool settleWindowManager() const {
        const xcb_window_t probe = createWindow(0, 0, 1, 1, XCB_EVENT_MASK_PROPERTY_CHANGE);
        const auto answered = [&] { return !values(probe, "_NET_FRAME_EXTENTS").empty(); };
        bool settled = false;
        for (int attempt = 0; attempt < 50 && !settled; ++attempt) {
            sendRequest(probe, "_NET_REQUEST_FRAME_EXTENTS", {});
            settled = waitForProperties(probe, answered, 200);
        }
        xcb_destroy_window(connection_, probe);
        xcb_flush(connection_);
        return settled;
    }

private:
    xcb_connection_t* connection_;
    xcb_screen_t* screen_ = nullptr;
};

// Openbox on `x`'s server, once it has taken over the screen and handles requests (map
// requests sent while it still starts up may be lost); nothing when it does not get there.
// The root window reports property changes to `x` from then on.
inline std::unique_ptr<ChildProcess> startOpenbox(const X11TestConnection& x, char** envp) {
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x.get(), x.root(), XCB_CW_EVENT_MASK, &mask);
    SpawnOptions options;
    options.envp = envp;
    auto openbox = std::make_unique<ChildProcess>(spawnProcess({"openbox", "--sm-disable"}, options));
    const bool ready = openbox->started() && x.waitForProperties(x.root(), [&] {
        return !x.values(x.root(), "_NET_SUPPORTING_WM_CHECK").empty();
    }) && x.settleWindowManager();
    return ready ? std::move(openbox) : nullptr;
}

// A child whose standard input we write and whose standard output we read line by line. It is
// stopped by its pid when this object goes.
class LineProcess {
public:
    // `stderrFd` (-1: /dev/null) takes what it complains about.
    LineProcess(const std::vector<std::string>& argv, char** envp, int stderrFd = -1) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) {
            return;
        }
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        SpawnOptions options;
        options.stdinPath = "/dev/null";
        options.extraFds = {{in[0], 0}};
        options.stdoutFd = out[1];
        options.stderrFd = stderrFd;
        options.envp = envp;
        pid_ = spawnProcess(argv, options);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~LineProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {input_, output_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Whether its output has ended (it exited or closed it).
    bool ended() const { return ended_; }

    void send(const std::string& line) const {
        const std::string text = line + "\n";
        [[maybe_unused]] const auto written = ::write(input_, text.data(), text.size());
    }

    // The next line it writes; empty when it exits or says nothing for `timeoutMs`.
    std::string nextLine(int timeoutMs = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                return {};
            }
            char chunk[512];
            const ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n <= 0) {
                ended_ = true;
                return {};
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Reads until a line contains `text`, within one deadline for all of them; unlike a loop
    // over nextLine, a blank line does not end the search.
    bool lineContaining(std::string_view text, int timeoutMs = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!ended_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            if (nextLine(static_cast<int>(left.count())).find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Reads lines until one starts with `prefix`; the rest of that line, or nothing.
    std::optional<std::string> lineStartingWith(std::string_view prefix, int timeoutMs = 10000) {
        for (std::string line = nextLine(timeoutMs); !line.empty(); line = nextLine(timeoutMs)) {
            if (line.rfind(prefix, 0) == 0) {
                return line.substr(prefix.size());
            }
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
    bool ended_ = false;
};

} // namespace quillmere::testing
