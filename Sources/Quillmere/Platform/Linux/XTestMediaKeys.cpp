#include "Quillmere/Platform/Linux/XTestMediaKeys.hpp"

#include <QThreadPool>
#include <cstdlib>
#include <memory>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace quillmere {

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

struct Connection {
    xcb_connection_t* get = nullptr;
    explicit Connection(const std::string& display) : get(xcb_connect(display.c_str(), nullptr)) {}
    ~Connection() { xcb_disconnect(get); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

// A keycode that produces `keysym`, giving one to a spare keycode when none does; 0 when
// there is neither.
xcb_keycode_t keycodeFor(xcb_connection_t* connection, xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_keycode_t first = setup->min_keycode;
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    const Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, first, count), nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0) {
        return 0;
    }
    const int perKeycode = mapping->keysyms_per_keycode;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    xcb_keycode_t spare = 0;
    for (int index = 0; index + perKeycode <= length; index += perKeycode) {
        const auto keycode = static_cast<xcb_keycode_t>(first + index / perKeycode);
        bool empty = true;
        for (int column = 0; column < perKeycode; ++column) {
            if (keysyms[index + column] == keysym) {
                return keycode;
            }
            empty = empty && keysyms[index + column] == 0;
        }
        if (empty) {
            spare = keycode; // the highest unused one, far from the real keys
        }
    }
    if (spare == 0) {
        return 0;
    }
    std::vector<xcb_keysym_t> row(static_cast<std::size_t>(perKeycode), 0);
    row[0] = keysym;
    const Reply<xcb_generic_error_t> error(xcb_request_check(
        connection, xcb_change_keyboard_mapping_checked(connection, 1, spare,
                                                        static_cast<std::uint8_t>(perKeycode), row.data())));
    return error ? 0 : spare;
}

} // namespace

XTestMediaKeys::XTestMediaKeys(std::optional<std::string> display) : display_(std::move(display)) {}

std::uint32_t XTestMediaKeys::keysymFor(MediaKey key) {
    switch (key) {
    case MediaKey::play:
        return 0x1008FF14; // XF86AudioPlay
    case MediaKey::next:
        return 0x1008FF17; // XF86AudioNext
    case MediaKey::previous:
        return 0x1008FF16; // XF86AudioPrev
    }
    return 0;
}

bool XTestMediaKeys::pressNow(const std::string& display, MediaKey key) {
    if (display.empty()) {
        return false;
    }
    const Connection connection(display);
    if (xcb_connection_has_error(connection.get) != 0) {
        return false;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection.get, &xcb_test_id);
    if (extension == nullptr || extension->present == 0) {
        return false;
    }
    const xcb_keycode_t keycode = keycodeFor(connection.get, keysymFor(key));
    if (keycode == 0) {
        return false;
    }
    const auto down = xcb_test_fake_input_checked(connection.get, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME,
                                                  XCB_NONE, 0, 0, 0);
    const auto up = xcb_test_fake_input_checked(connection.get, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                                                XCB_NONE, 0, 0, 0);
    const Reply<xcb_generic_error_t> downError(xcb_request_check(connection.get, down));
    const Reply<xcb_generic_error_t> upError(xcb_request_check(connection.get, up));
    return !downError && !upError;
}

void XTestMediaKeys::press(MediaKey key) {
    std::string display;
    if (display_) {
        display = *display_;
    } else if (const char* value = std::getenv("DISPLAY"); value != nullptr) {
        display = value;
    }
    if (display.empty()) {
        return;
    }
    QThreadPool::globalInstance()->start([display, key] { pressNow(display, key); });
}

} // namespace quillmere
