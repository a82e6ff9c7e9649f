#pragma once

#include <cstdint>
#include <optional>
#include <xcb/xcb.h>

namespace quillmere {

// How the server repeats a held key: the wait before the first repeat, then between repeats.
struct KeyRepeatTiming {
    double delaySeconds = 0;
    double intervalSeconds = 0;
    friend bool operator==(const KeyRepeatTiming&, const KeyRepeatTiming&) = default;
};

// What an event of the XKB extension says has changed.
enum class XkbChange { none, repeat, keymap };

// Turns XKB on for `c` and asks to hear when the core keyboard's repeat timing or keymap changes.
// A connection that uses XKB no longer hears of every keymap change through the core
// MappingNotify (a new keyboard description, as setxkbmap loads, comes only as an XKB event), so
// the keymap is asked for here too. XKB's event code; nothing when the server has no XKB.
std::optional<std::uint8_t> listenToXkb(xcb_connection_t* c);

// The core keyboard's repeat timing, on a connection `listenToXkb` turned XKB on for; nothing
// when the server does not answer.
std::optional<KeyRepeatTiming> readXkbRepeatTiming(xcb_connection_t* c);

// What `event` tells, given the event code `listenToXkb` returned.
XkbChange xkbChangeIn(const xcb_generic_event_t& event, std::uint8_t xkbEventCode);

} // namespace quillmere
