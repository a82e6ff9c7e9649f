// A Wayland client for the live tests on a private headless compositor (WAYLAND_DISPLAY).
//   wayland_test_client pointer WIDTH HEIGHT
//     a virtual pointer (zwlr_virtual_pointer_v1) over an output area of WIDTH × HEIGHT; a
//     compositor without input devices has no pointer otherwise. Commands on stdin:
//       move X Y        to that point of the area
//       press, release  the left button
//       click           both
//     each answered with "ok" once the compositor has handled it.
//   wayland_test_client window
//     an ordinary Qt window (QT_QPA_PLATFORM=wayland) that the compositor places; presses on
//     it are reported as "pressed X Y" in its own coordinates.
// It prints "ready" once the pointer exists or the window shows.

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <charconv>
#include <chrono>
#include <cstring>
#include <iostream>
#include <linux/input-event-codes.h>
#include <sstream>
#include <string>
#include <wayland-client.h>
#include <wlr-virtual-pointer-unstable-v1-client-protocol.h>

namespace {

void say(const std::string& line) {
    std::cout << line << std::endl;
}

std::uint32_t milliseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::uint32_t number(const char* text) {
    std::uint32_t value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

struct Globals {
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        globals->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

int runPointer(std::uint32_t width, std::uint32_t height) {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::cerr << "wayland_test_client: no Wayland display\n";
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip(display);
    if (globals.manager == nullptr) {
        std::cerr << "wayland_test_client: the compositor offers no virtual pointer\n";
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, nullptr);
    wl_display_roundtrip(display);
    say("ready");
    const auto button = [&](wl_pointer_button_state state) {
        zwlr_virtual_pointer_v1_button(pointer, milliseconds(), BTN_LEFT, state);
        zwlr_virtual_pointer_v1_frame(pointer);
    };
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "move") {
            std::uint32_t x = 0;
            std::uint32_t y = 0;
            words >> x >> y;
            zwlr_virtual_pointer_v1_motion_absolute(pointer, milliseconds(), x, y, width, height);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (command == "press" || command == "click") {
            button(WL_POINTER_BUTTON_STATE_PRESSED);
        }
        if (command == "release" || command == "click") {
            button(WL_POINTER_BUTTON_STATE_RELEASED);
        }
        if (wl_display_roundtrip(display) < 0) {
            return 1;
        }
        say("ok");
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}

class PressReporter final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), QColor(40, 90, 160));
        if (!ready_) {
            ready_ = true;
            say("ready");
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        say("pressed " + std::to_string(qRound(event->position().x())) + " " +
            std::to_string(qRound(event->position().y())));
    }

private:
    bool ready_ = false;
};

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "pointer" && argc == 4) {
        return runPointer(number(argv[2]), number(argv[3]));
    }
    if (mode == "window") {
        QGuiApplication application(argc, argv);
        PressReporter window;
        window.resize(640, 480);
        window.show();
        return QGuiApplication::exec();
    }
    std::cerr << "usage: wayland_test_client pointer WIDTH HEIGHT | window\n";
    return 2;
}
