#include "Quillmere/Platform/Linux/X11GlobalHotKeys.hpp"

#include "Quillmere/Platform/Linux/X11EventStream.hpp"

#include <algorithm>
#include <utility>

namespace quillmere {

namespace {

constexpr std::uint16_t kAltShift = XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT;
constexpr xcb_keysym_t kNumLockKeysym = 0xff7f;

} // namespace

X11GlobalHotKeys::X11GlobalHotKeys(std::optional<std::string> display) : display_(std::move(display)) {}

X11GlobalHotKeys::~X11GlobalHotKeys() {
    // Closing the connection would drop the grabs too; ungrabbing says so at once.
    if (stream_) {
        for (const auto& [reference, grab] : grabs_) {
            ungrab(grab);
        }
        xcb_flush(stream_->get());
    }
}

std::uint8_t X11GlobalHotKeys::keycodeFor(PhysicalKey key) {
    switch (key) {
    case PhysicalKey::i:
        return 31; // KEY_I 23
    case PhysicalKey::space:
        return 65; // KEY_SPACE 57
    case PhysicalKey::m:
        return 58; // KEY_M 50
    case PhysicalKey::t:
        return 28; // KEY_T 20
    }
    return 0;
}

bool X11GlobalHotKeys::connect() {
    if (stream_) {
        return true;
    }
    auto stream = std::make_unique<X11EventStream>(display_);
    if (!stream->usable()) {
        return false;
    }
    stream_ = std::move(stream);
    stream_->listen([this](const xcb_generic_event_t& event) { handle(&event); });
    return true;
}

bool X11GlobalHotKeys::installHandler(std::function<void(std::uint32_t id)> pressed) {
    if (!connect()) {
        return false;
    }
    pressed_ = std::move(pressed);
    return true;
}

void X11GlobalHotKeys::removeHandler() {
    pressed_ = nullptr;
}

// The modifier bit that the Num_Lock key sets, which layouts may move; 0 when no key has it.
std::uint16_t X11GlobalHotKeys::numLockMask() const {
    xcb_connection_t* c = stream_->get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    const auto mappingCookie = xcb_get_keyboard_mapping(c, setup->min_keycode, count);
    const auto modifiersCookie = xcb_get_modifier_mapping(c);
    const XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(c, mappingCookie, nullptr));
    const XcbReply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(c, modifiersCookie, nullptr));
    if (!mapping || !modifiers || mapping->keysyms_per_keycode == 0) {
        return 0;
    }
    const int perKeycode = mapping->keysyms_per_keycode;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    std::vector<xcb_keycode_t> numLockKeys;
    for (int index = 0; index < length; ++index) {
        if (keysyms[index] == kNumLockKeysym) {
            numLockKeys.push_back(static_cast<xcb_keycode_t>(setup->min_keycode + index / perKeycode));
        }
    }
    const xcb_keycode_t* modifierKeys = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int slot = 0; slot < perModifier; ++slot) {
            const xcb_keycode_t keycode = modifierKeys[modifier * perModifier + slot];
            if (keycode != 0 &&
                std::find(numLockKeys.begin(), numLockKeys.end(), keycode) != numLockKeys.end()) {
                return static_cast<std::uint16_t>(1u << modifier);
            }
        }
    }
    return 0;
}

std::optional<std::uint64_t> X11GlobalHotKeys::registerKey(PhysicalKey key, std::uint32_t id) {
    if (!connect()) {
        return std::nullopt;
    }
    xcb_connection_t* c = stream_->get();
    Grab grab{keycodeFor(key), id, {}};
    const std::uint16_t numLock = numLockMask();
    for (const std::uint16_t lock : {std::uint16_t{0}, std::uint16_t{XCB_MOD_MASK_LOCK}}) {
        for (const std::uint16_t num : {std::uint16_t{0}, numLock}) {
            const auto modifiers = static_cast<std::uint16_t>(kAltShift | lock | num);
            if (std::find(grab.modifiers.begin(), grab.modifiers.end(), modifiers) == grab.modifiers.end()) {
                grab.modifiers.push_back(modifiers);
            }
        }
    }
    // All variants go out before the first answer is read: one round trip.
    std::vector<xcb_void_cookie_t> cookies;
    for (const std::uint16_t modifiers : grab.modifiers) {
        cookies.push_back(xcb_grab_key_checked(c, 0, stream_->root(), modifiers, grab.keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool refused = false;
    for (const auto cookie : cookies) {
        const XcbReply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
        refused = refused || error != nullptr;
    }
    // Presses that came while waiting are queued inside xcb.
    stream_->pump();
    if (refused) {
        // Another client holds at least one variant (BadAccess). Half a shortcut, one that
        // works only with NumLock off, say, would be worse than none: give back the rest.
        // Ungrabbing a variant we never got leaves the other client's grab alone.
        ungrab(grab);
        xcb_flush(c);
        return std::nullopt;
    }
    grabs_[++lastReference_] = std::move(grab);
    return lastReference_;
}

void X11GlobalHotKeys::unregisterKey(std::uint64_t reference) {
    const auto found = grabs_.find(reference);
    if (found == grabs_.end()) {
        return;
    }
    ungrab(found->second);
    grabs_.erase(found);
    xcb_flush(stream_->get());
}

void X11GlobalHotKeys::ungrab(const Grab& grab) const {
    for (const std::uint16_t modifiers : grab.modifiers) {
        xcb_ungrab_key(stream_->get(), grab.keycode, stream_->root(), modifiers);
    }
}

void X11GlobalHotKeys::handle(const void* raw) {
    const auto* event = static_cast<const xcb_key_press_event_t*>(raw);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_RELEASE) {
        // Whatever the modifiers are by now: Alt may have gone up before the key.
        releasedAt_[event->detail] = event->time;
        return;
    }
    if (type != XCB_KEY_PRESS) {
        return;
    }
    // A held key repeats as a release and a press of the same time stamp; only a press the
    // user made counts, once.
    const auto released = releasedAt_.find(event->detail);
    if (released != releasedAt_.end() && released->second == event->time) {
        return;
    }
    if ((event->state & kAltShift) != kAltShift) {
        return;
    }
    const auto grab = std::find_if(grabs_.begin(), grabs_.end(),
                                   [&](const auto& entry) { return entry.second.keycode == event->detail; });
    if (grab == grabs_.end() || !pressed_) {
        return;
    }
    // The handler may unregister keys or remove itself.
    const auto pressed = pressed_;
    pressed(grab->second.id);
}

} // namespace quillmere
