#include "Quillmere/Platform/Linux/XkbKeyboard.hpp"

#include "Quillmere/Platform/Linux/X11Connection.hpp"

// xcb/xkb.h names a struct member `explicit`, a word C++ keeps for itself; only this file reads
// the header, with that word renamed while it does.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace quillmere {

std::optional<std::uint8_t> listenToXkb(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xkb_id);
    if (extension == nullptr || extension->present == 0) {
        return std::nullopt;
    }
    const XcbReply<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
        c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    if (!use || use->supported == 0) {
        return std::nullopt;
    }
    constexpr std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                     XCB_XKB_EVENT_TYPE_CONTROLS_NOTIFY;
    // Of the map, only the symbols of the keys matter; asking for them also keeps the core
    // MappingNotify coming for such changes.
    const xcb_xkb_select_events_details_t details{};
    const XcbReply<xcb_generic_error_t> error{
        xcb_request_check(c, xcb_xkb_select_events_aux_checked(
                                 c, XCB_XKB_ID_USE_CORE_KBD, events, 0,
                                 XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_CONTROLS_NOTIFY,
                                 XCB_XKB_MAP_PART_KEY_SYMS, XCB_XKB_MAP_PART_KEY_SYMS, &details))};
    if (error) {
        return std::nullopt;
    }
    return extension->first_event;
}

std::optional<KeyRepeatTiming> readXkbRepeatTiming(xcb_connection_t* c) {
    const XcbReply<xcb_xkb_get_controls_reply_t> controls(
        xcb_xkb_get_controls_reply(c, xcb_xkb_get_controls(c, XCB_XKB_ID_USE_CORE_KBD), nullptr));
    if (!controls || controls->repeatInterval == 0) {
        return std::nullopt;
    }
    return KeyRepeatTiming{controls->repeatDelay / 1000.0, controls->repeatInterval / 1000.0};
}

XkbChange xkbChangeIn(const xcb_generic_event_t& event, std::uint8_t xkbEventCode) {
    if ((event.response_type & 0x7f) != xkbEventCode) {
        return XkbChange::none;
    }
    // Every XKB event names its kind in the byte after the response type.
    switch (reinterpret_cast<const xcb_xkb_controls_notify_event_t&>(event).xkbType) {
    case XCB_XKB_CONTROLS_NOTIFY:
        return XkbChange::repeat;
    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
    case XCB_XKB_MAP_NOTIFY:
        return XkbChange::keymap;
    default:
        return XkbChange::none;
    }
}

} // namespace quillmere
