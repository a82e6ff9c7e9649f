/*
 * Reports brightness-up and brightness-down presses from any keyboard through XInput2 raw key
 * events on the root window, and reads the backlight level from sysfs. start opens an
 * X11EventStream once and learns the XInput2 opcode and the XKB event code. It then subscribes to
 * raw presses and releases and reads which key codes carry the brightness keysyms and the repeat
 * timing; stop unsubscribes but keeps the connection. handle updates the key code sets and the
 * timing on mapping and XKB changes. For a held key that the server would repeat, it repeats the
 * key itself with scheduler tasks.
 */
#include "Quillmere/Platform/Linux/XInput2BrightnessKeys.hpp"

#include "Quillmere/Platform/Linux/X11EventStream.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>
#include <xcb/xinput.h>

namespace quillmere {

namespace fs = std::filesystem;

namespace {

constexpr xcb_keysym_t kMonBrightnessUp = 0x1008ff02;
constexpr xcb_keysym_t kMonBrightnessDown = 0x1008ff03;

// A sysfs attribute holding one whole number.
std::optional<long long> readNumber(const fs::path& path) {
    // getline drops the newline and from_chars stops at the first non-digit, so a line "937" gives
    // 937; an empty or non-numeric line gives nothing.
    std::ifstream file(path);
    std::string text;
    if (!file || !std::getline(file, text)) {
        return std::nullopt;
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data()) {
        return std::nullopt;
    }
    return value;
}

// Lower ranks are tried first in readBacklight; an unreadable type file leaves the string empty
// and ranks 2.
int typeRank(const fs::path& device) {
    std::ifstream file(device / "type");
    std::string type;
    std::getline(file, type);
    if (type == "firmware") {
        return 0;
    }
    if (type == "platform") {
        return 1;
    }
    return 2; // "raw", or a driver too old to say
}

} // namespace

XInput2BrightnessKeys::XInput2BrightnessKeys(Scheduler& scheduler, std::optional<std::string> display,
                                             std::string sysfsRoot)
    : scheduler_(scheduler), display_(std::move(display)), sysfsRoot_(std::move(sysfsRoot)) {}

XInput2BrightnessKeys::~XInput2BrightnessKeys() = default;

std::optional<double> XInput2BrightnessKeys::readBacklight(const std::string& sysfsRoot) {
    std::vector<fs::path> devices;
    std::error_code error;
    // A missing backlight class directory sets error and ends the loop with no devices, so the
    // result is nullopt.
    for (fs::directory_iterator entry(fs::path(sysfsRoot) / "class" / "backlight", error), end;
         !error && entry != end; entry.increment(error)) {
        devices.push_back(entry->path());
    }
    // Sorted by rank, then by name, so a firmware device comes before a raw one whatever their
    // names.
    std::sort(devices.begin(), devices.end(), [](const fs::path& a, const fs::path& b) {
        return std::pair(typeRank(a), a.filename()) < std::pair(typeRank(b), b.filename());
    });
    for (const auto& device : devices) {
        // actual_brightness is what the hardware shows; brightness only what was last asked for.
        auto actual = readNumber(device / "actual_brightness");
        if (!actual) {
            actual = readNumber(device / "brightness");
        }
        const auto maximum = readNumber(device / "max_brightness");
        // A device with a zero maximum or unreadable values is passed over for the next one. 300
        // of 600 gives 0.5, and a reading above the maximum is clamped to 1.
        if (actual && maximum && *maximum > 0) {
            return std::clamp(static_cast<double>(*actual) / static_cast<double>(*maximum), 0.0, 1.0);
        }
    }
    return std::nullopt;
}

std::optional<double> XInput2BrightnessKeys::backlightLevel() const {
    return readBacklight(sysfsRoot_);
}

bool XInput2BrightnessKeys::start(std::function<void(BrightnessKey)> pressed) {
    // The stream is made only on the first successful start; a start after stop reuses it and only
    // subscribes again.
    if (!stream_) {
        auto stream = std::make_unique<X11EventStream>(display_);
        const auto opcode = stream->usable() ? stream->xinput2Opcode() : std::nullopt;
        // With no display or no XInput2, stream_ stays empty, so a later start tries again.
        if (!opcode) {
            return false;
        }
        opcode_ = *opcode;
        xkbEventCode_ = listenToXkb(stream->get());
        stream_ = std::move(stream);
        stream_->listen([this](const xcb_generic_event_t& event) { handle(&event); });
    }
    if (!selectRawKeys(true)) {
        return false;
    }
    // Read before pressed_ is set, so the first press already sees the current key codes and
    // timing.
    readKeyboardMapping();
    readRepeatTiming();
    pressed_ = std::move(pressed);
    stream_->pump();
    return true;
}

void XInput2BrightnessKeys::stop() {
    // With pressed_ cleared, handle ignores raw key events that were already queued.
    pressed_ = nullptr;
    repeatTask_.cancel();
    heldKeycode_ = 0;
    // The connection stays (stop may come from inside an event's callback); the server just
    // stops sending, so typing does not wake an idle program.
    if (stream_) {
        selectRawKeys(false);
        stream_->pump();
    }
}

bool XInput2BrightnessKeys::selectRawKeys(bool on) {
    // The XInput2 mask header is followed by mask_len (here 1) 32-bit words of bits; a zero word
    // removes the selection.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           on ? std::uint32_t{XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE}
              : 0u};
    xcb_connection_t* c = stream_->get();
    // Checked and waited for, so a refusal by the server makes start return false.
    const XcbReply<xcb_generic_error_t> error{
        xcb_request_check(c, xcb_input_xi_select_events_checked(c, stream_->root(), 1, &mask.head))};
    return !error;
}

// Raw events name hardware key codes; which of them carry the brightness symbols depends on the
// keymap, which may change at any time (MappingNotify).
void XInput2BrightnessKeys::readKeyboardMapping() {
    upKeycodes_.clear();
    downKeycodes_.clear();
    xcb_connection_t* c = stream_->get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Covers every key code from min to max inclusive, e.g. 8 to 255 gives 248.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    const XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0) {
        return;
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    for (int i = 0; i < length; ++i) {
        // Keysyms come in rows of keysyms_per_keycode per key code. With 7 per key, index 15
        // belongs to min_keycode + 2.
        const auto keycode = static_cast<std::uint8_t>(setup->min_keycode + i / mapping->keysyms_per_keycode);
        if (keysyms[i] == kMonBrightnessUp) {
            // Any column counts, so a brightness keysym on a shifted level also marks its key.
            upKeycodes_.insert(keycode);
        } else if (keysyms[i] == kMonBrightnessDown) {
            downKeycodes_.insert(keycode);
        }
    }
}

void XInput2BrightnessKeys::readRepeatTiming() {
    const auto timing = xkbEventCode_ ? readXkbRepeatTiming(stream_->get()) : std::nullopt;
    // Without XKB, or when its timing can't be read, defaultRepeatTiming is used.
    repeatTiming_ = timing.value_or(defaultRepeatTiming);
}

// Whether the server would repeat this key while it is held (xset r on/off, per key too).
bool XInput2BrightnessKeys::repeats(std::uint8_t keycode) {
    xcb_connection_t* c = stream_->get();
    const XcbReply<xcb_get_keyboard_control_reply_t> control(
        xcb_get_keyboard_control_reply(c, xcb_get_keyboard_control(c), nullptr));
    stream_->pump();
    // The key's bit is bit keycode % 8 of byte keycode / 8, so key code 233 is bit 1 of byte 29;
    // global repeat off overrides the per-key bit.
    return control && control->global_auto_repeat == XCB_AUTO_REPEAT_MODE_ON &&
           (control->auto_repeats[keycode / 8] & (1u << (keycode % 8))) != 0;
}

void XInput2BrightnessKeys::deliver(BrightnessKey key) const {
    // The listener may stop the keys from inside the call.
    if (auto pressed = pressed_) {
        pressed(key);
    }
}

void XInput2BrightnessKeys::handle(const void* raw) {
    const auto* event = static_cast<const xcb_generic_event_t*>(raw);
    const auto type = event->response_type & 0x7f;
    // Mapping changes are read even while stopped, so the key code sets stay current.
    if (type == XCB_MAPPING_NOTIFY) {
        if (reinterpret_cast<const xcb_mapping_notify_event_t*>(event)->request == XCB_MAPPING_KEYBOARD) {
            readKeyboardMapping();
        }
        return;
    }
    if (xkbEventCode_) {
        switch (xkbChangeIn(*event, *xkbEventCode_)) {
        case XkbChange::repeat:
            readRepeatTiming();
            return;
        case XkbChange::keymap:
            readKeyboardMapping();
            return;
        case XkbChange::none:
            break;
        }
    }
    const auto* generic = static_cast<const xcb_ge_generic_event_t*>(raw);
    // Events of other extensions, and all key events while stopped, end here.
    if (type != XCB_GE_GENERIC || generic->extension != opcode_ || !pressed_) {
        return;
    }
    const auto keycode =
        static_cast<std::uint8_t>(static_cast<const xcb_input_raw_key_press_event_t*>(raw)->detail);
    if (generic->event_type == XCB_INPUT_RAW_KEY_RELEASE) {
        // Only the release of the key being repeated ends its repeat; other releases change
        // nothing.
        if (keycode == heldKeycode_) {
            repeatTask_.cancel();
            heldKeycode_ = 0;
        }
        return;
    }
    if (generic->event_type != XCB_INPUT_RAW_KEY_PRESS) {
        return;
    }
    // As with the server's own repeat, pressing any other key ends the repeat of the held one.
    repeatTask_.cancel();
    heldKeycode_ = 0;
    std::optional<BrightnessKey> key;
    if (upKeycodes_.count(keycode) != 0) {
        key = BrightnessKey::up;
    } else if (downKeycodes_.count(keycode) != 0) {
        key = BrightnessKey::down;
    }
    if (!key) {
        return;
    }
    // Only keys the server would repeat are repeated. With a 0.5 s delay and a 0.04 s interval,
    // the second delivery comes at 0.5 s and then every 40 ms until release.
    if (repeats(keycode)) {
        heldKeycode_ = keycode;
        repeatTask_ = scheduler_.after(repeatTiming_.delaySeconds, [this, key = *key] {
            // Set up before delivering: a listener that stops the keys cancels this one too.
            repeatTask_ = scheduler_.every(repeatTiming_.intervalSeconds, [this, key] { deliver(key); });
            deliver(key);
        });
    }
    // Delivered after the repeat is armed, so a listener that stops the keys from this call
    // cancels the repeat as well.
    deliver(*key);
}

} // namespace quillmere
