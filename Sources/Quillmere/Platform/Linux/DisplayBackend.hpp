#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace quillmere {

// The windowing system the island's panel lives on. Wayland is native: the panel is a layer
// surface there, and Qt runs on its Wayland platform. X11 is an X display, which may be
// XWayland under a compositor without a layer shell.
enum class DisplayBackend { x11, wayland };

std::string_view backendName(DisplayBackend backend);

// What the desktop offers, as far as the choice needs to know. The two questions are asked
// only when the answer matters: each opens a connection.
struct DisplayOffer {
    // QUILLMERE_BACKEND, when set and not empty.
    std::optional<std::string> forced;
    bool waylandDisplaySet = false;
    std::function<bool()> waylandOffersLayerShell;
    std::function<bool()> x11Reachable;
};

struct DisplayBackendChoice {
    // Nothing: there is no display to show the island on.
    std::optional<DisplayBackend> backend;
    // One line for standard error (with its newline) when the island falls back or cannot
    // run; empty otherwise.
    std::string note;
};

DisplayBackendChoice chooseDisplayBackend(const DisplayOffer& offer);

// The offer of this process's environment: QUILLMERE_BACKEND, WAYLAND_DISPLAY (a short
// registry round trip that gives up after a moment when nothing answers) and DISPLAY.
DisplayOffer environmentDisplayOffer();

// Whether the Wayland display of the environment answers and offers zwlr_layer_shell_v1;
// false after `timeoutMs` without an answer.
bool waylandOffersLayerShell(int timeoutMs);

// Points Qt at the backend's platform; before the application object exists.
void prepareQtPlatform(DisplayBackend backend);

// The backend Qt runs on now: Wayland when its platform is, X11 otherwise (the offscreen
// platform of the tests included).
DisplayBackend runningDisplayBackend();

// After Qt started on Wayland and the panel cannot be a layer surface there: the program
// starts over on X11 when an X display answers, saying so in one line on `err`. Returns only
// when it cannot, with the exit status to leave with.
int restartOnX11(char** argv, bool x11Reachable, std::ostream& err);

} // namespace quillmere
