/*
 * Sets window-manager hints, activation requests and X Shape regions on Qt's native windows
 * through Qt's own xcb connection, and watches selection owners on a connection of its own to
 * report compositor, window manager and tray changes. Each window function first looks up Qt's
 * connection, and where a root is needed the window's root through a geometry request, and returns
 * early when there is none. It then sends checked requests whose errors are discarded and flushes.
 * X11DesktopWatcher subscribes through XFixes to three per-screen selections and reads their
 * owners once. On each selection-notify event it asks for the owner again and calls the matching
 * callback only on a real change.
 */
#include "Quillmere/Platform/Linux/X11IslandPanelSupport.hpp"

#include "Quillmere/Platform/Linux/X11EventStream.hpp"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <array>
#include <cstring>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

namespace quillmere {

namespace {

// Qt's own connection, on which its windows live; nothing off X11.
xcb_connection_t* qtConnection() {
    // qobject_cast gives null when the application is only a QCoreApplication, so the native
    // interface is asked for only on a GUI application.
    const auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const auto* x11 =
        application != nullptr ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
    // A connection already in error counts as none, so every caller then does nothing.
    return c != nullptr && xcb_connection_has_error(c) == 0 ? c : nullptr;
}

// Sends a request whose error, should it fail (the window already gone), is dropped instead
// of landing in Qt's event handler.
void dropErrors(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    // The request must be sent with a _checked variant: discarding its sequence then makes xcb
    // throw away the error reply, so it never reaches Qt's event queue.
    xcb_discard_reply(c, cookie.sequence);
}

xcb_atom_t internAtom(xcb_connection_t* c, std::string_view name) {
    // only_if_exists is 0, so the server creates the atom if the name is new; a failed reply gives
    // XCB_ATOM_NONE.
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window) {
    xcb_generic_error_t* error = nullptr;
    const XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), &error));
    // The error is freed and not reported: a window that is gone simply yields no root.
    std::free(error);
    return geometry ? geometry->root : xcb_window_t{XCB_WINDOW_NONE};
}

bool shapeAvailable(xcb_connection_t* c) {
    // The extension data comes from xcb's per-connection cache, so only the first call on a
    // connection waits for the server.
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
    return shape != nullptr && shape->present != 0;
}

void setShape(xcb_connection_t* c, xcb_window_t window, xcb_shape_kind_t kind,
              const std::vector<xcb_rectangle_t>& rectangles) {
    // XCB_SHAPE_SO_SET replaces the whole region of this kind with these rectangles at offset 0,0.
    // An empty list gives an empty region, which for the input kind lets every click fall through.
    dropErrors(c, xcb_shape_rectangles_checked(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, window,
                                               0, 0, static_cast<std::uint32_t>(rectangles.size()),
                                               rectangles.data()));
    // Flushed here so the shape goes to the server now instead of waiting for the next flush of
    // this shared connection.
    xcb_flush(c);
}

xcb_rectangle_t toXcb(const QRect& rect) {
    // The protocol wants 16-bit values. A negative width or height is clamped to 0, so a 10 by -3
    // rectangle becomes 10 by 0.
    return {static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
            static_cast<std::uint16_t>(std::max(rect.width(), 0)),
            static_cast<std::uint16_t>(std::max(rect.height(), 0))};
}

// A client message about `window` to the window manager, which listens on the root.
void askWindowManager(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                      std::array<std::uint32_t, 5> data) {
    // Zero-initialised, so the sequence number and the unused fields are 0.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    // Sent to the root with the substructure masks, where the window manager listens for such
    // requests; propagate is 0.
    dropErrors(c, xcb_send_event_checked(
                      c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                      reinterpret_cast<const char*>(&event)));
}

// One of Qt's windows on the X server, with the root window above it.
struct QtX11Window {
    xcb_connection_t* connection;
    xcb_window_t window;
    xcb_window_t root;
};

// Nothing off X11, for no window, or for one that is already gone.
std::optional<QtX11Window> qtWindow(WId id) {
    xcb_connection_t* c = qtConnection();
    const auto window = static_cast<xcb_window_t>(id);
    if (c == nullptr || window == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    // A failed geometry request is how a destroyed window shows up. The root it returns is also
    // where the window-manager messages go.
    const xcb_window_t root = rootOf(c, window);
    if (root == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    return QtX11Window{c, window, root};
}

} // namespace

void configurePanelWindow(WId id) {
    const auto w = qtWindow(id);
    if (!w) {
        return;
    }
    xcb_connection_t* c = w->connection;
    const xcb_window_t window = w->window;
    const xcb_window_t root = w->root;
    const xcb_atom_t wmState = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t wmDesktop = internAtom(c, "_NET_WM_DESKTOP");
    // The order matters: the messages below send these in pairs, [0] with [1] and [2] with [3],
    // because one _NET_WM_STATE message holds at most two states.
    const std::array<xcb_atom_t, 4> states = {
        internAtom(c, "_NET_WM_STATE_ABOVE"), internAtom(c, "_NET_WM_STATE_STICKY"),
        internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR"), internAtom(c, "_NET_WM_STATE_SKIP_PAGER")};
    // A dock keeps above normal windows, is left undecorated, unfocused and where it was put.
    const xcb_atom_t dock = internAtom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    const std::uint32_t allDesktops = 0xFFFFFFFFu;
    // Writes 32-bit-format properties in replace mode and drops their errors; count is in 32-bit
    // items, not bytes.
    const auto replace = [&](xcb_atom_t name, xcb_atom_t type, std::uint32_t count, const void* data) {
        dropErrors(
            c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, window, name, type, 32, count, data));
    };
    replace(internAtom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 1, &dock);
    // No title bar or border, for window managers that go by Motif hints (flags: decorations).
    const std::array<std::uint32_t, 5> motif = {2, 0, 0, 0, 0};
    const xcb_atom_t motifHints = internAtom(c, "_MOTIF_WM_HINTS");
    // The property's type is its own atom, as the Motif hints convention has it.
    replace(motifHints, motifHints, static_cast<std::uint32_t>(motif.size()), motif.data());

    // WM_HINTS keeps what Qt put there (the window group) and only says: never give it focus.
    std::array<std::uint32_t, 9> hints{};
    {
        xcb_generic_error_t* error = nullptr;
        // long_length counts 4-byte units, so at most 9 items are read, the size of WM_HINTS;
        // delete is 0, so the property stays.
        const XcbReply<xcb_get_property_reply_t> current(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), &error));
        std::free(error);
        if (current && current->format == 32) {
            // The byte length is divided by 4 and capped at 9. A 7-item property copies 28 bytes
            // and leaves items 7 and 8 zero.
            const auto count = std::min<std::size_t>(
                hints.size(), static_cast<std::size_t>(xcb_get_property_value_length(current.get())) / 4);
            std::memcpy(hints.data(), xcb_get_property_value(current.get()), count * 4);
        }
    }
    hints[0] |= 1; // InputHint
    hints[1] = 0;  // input: false
    // All 9 items are written back, so the fields Qt set survive beside the changed input flag.
    replace(XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, static_cast<std::uint32_t>(hints.size()), hints.data());

    xcb_generic_error_t* error = nullptr;
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error));
    std::free(error);
    // Without a reply the else branch runs; if the window is gone, its messages fail quietly like
    // the other requests.
    if (attributes && attributes->map_state == XCB_MAP_STATE_UNMAPPED) {
        // Before mapping, the window manager reads the properties; add to what Qt set.
        dropErrors(c, xcb_change_property_checked(c, XCB_PROP_MODE_APPEND, window, wmState, XCB_ATOM_ATOM, 32,
                                                  static_cast<std::uint32_t>(states.size()), states.data()));
        // Replaces the desktop outright, while the state above is appended.
        replace(wmDesktop, XCB_ATOM_CARDINAL, 1, &allDesktops);
    } else {
        // A mapped window asks the window manager (source indication 2: a pager-like request,
        // which window managers honour without focus-stealing checks).
        askWindowManager(c, root, window, wmState, {1, states[0], states[1], 2, 0});
        // The second message carries the remaining two states; in each, the leading 1 means add.
        askWindowManager(c, root, window, wmState, {1, states[2], states[3], 2, 0});
        // _NET_WM_DESKTOP carries the desktop first and the source indication second, unlike
        // _NET_WM_STATE.
        askWindowManager(c, root, window, wmDesktop, {allDesktops, 2, 0, 0, 0});
    }
    xcb_flush(c);
}

void requestWindowActivation(WId id) {
    // The root is looked up because the activation request is sent there, to the window manager.
    const auto w = qtWindow(id);
    if (!w) {
        return;
    }
    xcb_connection_t* c = w->connection;
    const xcb_window_t window = w->window;
    const xcb_window_t root = w->root;
    // Source indication 2, with no timestamp: the request acts for the user.
    askWindowManager(c, root, window, internAtom(c, "_NET_ACTIVE_WINDOW"), {2, XCB_CURRENT_TIME, 0, 0, 0});
    xcb_flush(c);
}

void setInputRegion(WId id, const std::vector<QRect>& rects) {
    xcb_connection_t* c = qtConnection();
    // Without the Shape extension the window keeps taking input over its whole area.
    if (c == nullptr || !shapeAvailable(c)) {
        return;
    }
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect& rect : rects) {
        // Empty rectangles are skipped, so a list of only empty ones still sets an empty region
        // and makes the whole window click-through.
        if (!rect.isEmpty()) {
            rectangles.push_back(toXcb(rect));
        }
    }
    // The id is used as given, with no lookup; errors for a window that is gone are dropped.
    setShape(c, static_cast<xcb_window_t>(id), XCB_SHAPE_SK_INPUT, rectangles);
}

void setBoundingShape(WId id, const std::optional<QRegion>& region) {
    xcb_connection_t* c = qtConnection();
    if (c == nullptr || !shapeAvailable(c)) {
        return;
    }
    const auto window = static_cast<xcb_window_t>(id);
    // Setting the bounding mask to no pixmap removes the shape, so the window is its plain
    // rectangle again.
    if (!region) {
        // No mask: back to the window's plain rectangle.
        dropErrors(c, xcb_shape_mask_checked(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0,
                                             XCB_PIXMAP_NONE));
        xcb_flush(c);
        return;
    }
    std::vector<xcb_rectangle_t> rectangles;
    // A QRegion iterates over its rectangles. An empty region gives none, so the window is shaped
    // to nothing and not shown at all.
    for (const QRect& rect : *region) {
        rectangles.push_back(toXcb(rect));
    }
    setShape(c, window, XCB_SHAPE_SK_BOUNDING, rectangles);
}

X11DesktopWatcher::X11DesktopWatcher(const std::optional<std::string>& display)
    : stream_(std::make_unique<X11EventStream>(display)) {
    // Without a display the constructor stops here: both flags stay false, nothing listens, and no
    // callback is ever called.
    if (!stream_->usable()) {
        return;
    }
    xcb_connection_t* c = stream_->get();
    int screen = 0;
    // Finds the screen number of the stream's root by walking the setup's screens. The second root
    // gives 1 and the names _NET_WM_CM_S1, WM_S1 and _NET_SYSTEM_TRAY_S1. If no root matches,
    // screen ends at the screen count.
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(c)); roots.rem > 0;
         xcb_screen_next(&roots), ++screen) {
        if (roots.data->root == stream_->root()) {
            break;
        }
    }
    const std::string number = std::to_string(screen);
    const auto atoms =
        stream_->x().atoms({"_NET_WM_CM_S" + number, "WM_S" + number, "_NET_SYSTEM_TRAY_S" + number});
    compositorSelection_ = atoms[0];
    windowManagerSelection_ = atoms[1];
    traySelection_ = atoms[2];

    // Without XFixes no selection changes arrive; the flags keep their false defaults.
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (fixes == nullptr || fixes->present == 0) {
        return;
    }
    const XcbReply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    if (!version) {
        return;
    }
    // XFixes event codes start at first_event; handle compares each event with this base plus
    // SELECTION_NOTIFY.
    fixesEventBase_ = fixes->first_event;
    const std::uint32_t everyChange = XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE;
    // Each selection is watched on the root for a new owner, for the owner window being destroyed
    // and for the owner's client disconnecting.
    for (const auto selection : {compositorSelection_, windowManagerSelection_, traySelection_}) {
        xcb_xfixes_select_selection_input(c, stream_->root(), selection, everyChange);
    }
    // Read after subscribing, so a change in between is not missed.
    compositorActive_ = ownerOf(compositorSelection_) != XCB_WINDOW_NONE;
    trayPresent_ = ownerOf(traySelection_) != XCB_WINDOW_NONE;
    // Listening starts last, once the selections, the event base and the first states are set.
    stream_->listen([this](const xcb_generic_event_t& event) { handle(&event); });
}

X11DesktopWatcher::~X11DesktopWatcher() = default;

std::uint32_t X11DesktopWatcher::ownerOf(std::uint32_t selection) const {
    xcb_connection_t* c = stream_->get();
    const XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    // No reply counts as no owner.
    return owner ? owner->owner : std::uint32_t{XCB_WINDOW_NONE};
}

void X11DesktopWatcher::handle(const void* raw) {
    const auto* event = static_cast<const xcb_generic_event_t*>(raw);
    // The top bit marks events sent with SendEvent; masking it off lets those match too.
    if ((event->response_type & 0x7f) != fixesEventBase_ + XCB_XFIXES_SELECTION_NOTIFY) {
        return;
    }
    const auto* notify = static_cast<const xcb_xfixes_selection_notify_event_t*>(raw);
    if (notify->selection == compositorSelection_) {
        // Asked anew rather than taken from the event: a later event may already be under way.
        const bool active = ownerOf(compositorSelection_) != XCB_WINDOW_NONE;
        if (active != compositorActive_) {
            compositorActive_ = active;
            if (onCompositorChanged) {
                onCompositorChanged(active);
            }
        }
    } else if (notify->selection == traySelection_) {
        // Like the compositor, the tray is reported only when its presence flips, e.g. from no
        // owner to an owner.
        const bool present = ownerOf(traySelection_) != XCB_WINDOW_NONE;
        if (present != trayPresent_) {
            trayPresent_ = present;
            if (onTrayChanged) {
                onTrayChanged(present);
            }
        }
    } else if (notify->selection == windowManagerSelection_ &&
               notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
               notify->owner != XCB_WINDOW_NONE) {
        // Only a new owner being set counts, so a window manager leaving with no successor reports
        // nothing. Every takeover is reported, even by a second manager after the first.
        if (onWindowManagerChanged) {
            onWindowManagerChanged();
        }
    }
}

} // namespace quillmere
