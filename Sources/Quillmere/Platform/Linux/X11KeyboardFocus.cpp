#include "Quillmere/Platform/Linux/X11KeyboardFocus.hpp"

#include "Quillmere/Platform/Linux/X11Connection.hpp"

#include <QGuiApplication>
#include <memory>
#include <string_view>

namespace quillmere {

namespace {

// A connection of its own for each question: they come once per typing session. Off X11 (a
// Wayland session without XWayland, or Qt on another platform) our windows are not X windows.
std::unique_ptr<X11Connection> connect() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    auto connection = std::make_unique<X11Connection>(qEnvironmentVariable("DISPLAY").toStdString());
    return connection->usable() ? std::move(connection) : nullptr;
}

// The window's parent and the root; nothing when the window is gone.
struct Tree {
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_window_t parent = XCB_WINDOW_NONE;
};
std::optional<Tree> treeOf(xcb_connection_t* c, xcb_window_t window) {
    xcb_generic_error_t* error = nullptr;
    const XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), &error));
    std::free(error);
    if (!tree) {
        return std::nullopt;
    }
    return Tree{tree->root, tree->parent};
}

WId focusedWindow(xcb_connection_t* c) {
    const XcbReply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // PointerRoot (1) and None (0) name no window.
    return focus && focus->focus > 1 ? focus->focus : 0;
}

} // namespace

WId focusedWindow() {
    const auto connection = connect();
    return connection ? focusedWindow(connection->get()) : 0;
}

bool holdsKeyboardFocus(WId window) {
    const auto connection = connect();
    if (!connection || window == 0) {
        return false;
    }
    xcb_connection_t* c = connection->get();
    auto current = static_cast<xcb_window_t>(focusedWindow(c));
    // Up from the focused window: is ours on the way to the root?
    for (int depth = 0; current != XCB_WINDOW_NONE && depth < 64; ++depth) {
        if (current == window) {
            return true;
        }
        const auto tree = treeOf(c, current);
        if (!tree || tree->parent == tree->root) {
            break;
        }
        current = tree->parent;
    }
    return false;
}

void returnKeyboardFocus(WId window) {
    const auto connection = connect();
    if (!connection || window == 0) {
        return;
    }
    xcb_connection_t* c = connection->get();
    const auto tree = treeOf(c, static_cast<xcb_window_t>(window));
    if (!tree) {
        return; // closed meanwhile: the window manager picks the next one itself
    }
    constexpr std::string_view name = "_NET_ACTIVE_WINDOW";
    const XcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    if (!atom) {
        return;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window);
    event.type = atom->atom;
    event.data.data32[0] = 2; // source: a pager, on the user's behalf
    event.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t activate = xcb_send_event_checked(
        c, 0, tree->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&event));
    // And the focus itself, for a window manager that does not act on the message.
    const xcb_void_cookie_t focus = xcb_set_input_focus_checked(
        c, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window), XCB_CURRENT_TIME);
    // Wait for the server's answers before this connection closes: requests sent just before a
    // hang-up can go unread on a busy server, and the keyboard then stayed with the panel.
    for (const xcb_void_cookie_t cookie : {activate, focus}) {
        std::free(xcb_request_check(c, cookie));
    }
}

} // namespace quillmere
