#pragma once

// A test's own client connection to a private X server: windows, atoms and properties made
// and read directly, and waiting on the server's socket instead of a clock.

#include "Quillmere/Platform/Linux/X11Connection.hpp"

#include <cerrno>
#include <cstdint>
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

private:
    xcb_connection_t* connection_;
    xcb_screen_t* screen_ = nullptr;
};

} // namespace quillmere::testing
