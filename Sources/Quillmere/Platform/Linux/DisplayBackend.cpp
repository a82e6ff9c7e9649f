#include "Quillmere/Platform/Linux/DisplayBackend.hpp"

#include "Quillmere/Platform/Linux/QtScreens.hpp"

#include <QByteArray>
#include <QGuiApplication>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

namespace quillmere {

namespace {

constexpr const char* noDisplayAtAll =
    "quillmere: no display to show the island on (no Wayland compositor with "
    "a layer shell, and DISPLAY is unset or does not answer)\n";
constexpr const char* noXDisplay =
    "quillmere: no X display to show the island on (DISPLAY is unset or does not answer)\n";
constexpr const char* noLayerShell =
    "quillmere: the Wayland compositor offers no layer shell; the island runs on X11 (XWayland)\n";
constexpr const char* noWaylandDisplay =
    "quillmere: no Wayland display (WAYLAND_DISPLAY is unset); the island runs on X11\n";

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

struct RegistryScan {
    bool layerShell = false;
    bool done = false;
};

void onGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) {
        static_cast<RegistryScan*>(data)->layerShell = true;
    }
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

void onSyncDone(void* data, wl_callback*, std::uint32_t) {
    static_cast<RegistryScan*>(data)->done = true;
}

const wl_registry_listener registryListener{onGlobal, onGlobalRemove};
const wl_callback_listener syncListener{onSyncDone};

} // namespace

std::string_view backendName(DisplayBackend backend) {
    return backend == DisplayBackend::wayland ? "wayland" : "x11";
}

DisplayBackendChoice chooseDisplayBackend(const DisplayOffer& offer) {
    if (offer.forced && *offer.forced != "wayland" && *offer.forced != "x11") {
        std::string note = "quillmere: QUILLMERE_BACKEND is \"";
        note += *offer.forced;
        note += "\"; it takes wayland or x11\n";
        return {std::nullopt, std::move(note)};
    }
    if (offer.forced == "x11") {
        return offer.x11Reachable() ? DisplayBackendChoice{DisplayBackend::x11, {}}
                                    : DisplayBackendChoice{std::nullopt, noXDisplay};
    }
    const bool waylandAsked = offer.forced == "wayland";
    if (offer.waylandDisplaySet && offer.waylandOffersLayerShell()) {
        return {DisplayBackend::wayland, {}};
    }
    if (!offer.x11Reachable()) {
        return {std::nullopt, noDisplayAtAll};
    }
    // Only a Wayland session that lacks what the island needs is worth a word; a plain X11
    // session is the ordinary case.
    if (offer.waylandDisplaySet) {
        return {DisplayBackend::x11, noLayerShell};
    }
    return {DisplayBackend::x11, waylandAsked ? noWaylandDisplay : std::string()};
}

DisplayOffer environmentDisplayOffer() {
    DisplayOffer offer;
    if (set("QUILLMERE_BACKEND")) {
        offer.forced = std::getenv("QUILLMERE_BACKEND");
    }
    offer.waylandDisplaySet = set("WAYLAND_DISPLAY");
    // A socket that takes the connection and never answers must not hold the start for long.
    offer.waylandOffersLayerShell = [] { return waylandOffersLayerShell(2000); };
    offer.x11Reachable = [] { return x11DisplayReachable(); };
    return offer;
}

bool waylandOffersLayerShell(int timeoutMs) {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return false;
    }
    RegistryScan scan;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &scan);
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &syncListener, &scan);
    // The events of one round trip, read by hand: wl_display_roundtrip would wait forever on a
    // compositor that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!scan.done) {
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                break;
            }
        }
        if (scan.done) {
            wl_display_cancel_read(display);
            break;
        }
        wl_display_flush(display);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            wl_display_cancel_read(display);
            break;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
            break;
        }
    }
    wl_callback_destroy(sync);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return scan.done && scan.layerShell;
}

void prepareQtPlatform(DisplayBackend backend) {
    if (backend == DisplayBackend::wayland) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        // A window with Qt::BypassWindowManagerHint then gets a wl_surface without a role of
        // Qt's, which the panel gives the layer-surface role itself.
        qputenv("QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT", "1");
        // Qt loads its EGL buffer integration (Mesa, some 50 MB resident) only to ask whether it
        // may draw window decorations of its own. The panel has none; the manager window is
        // left to the compositor's decorations. A user's own setting stands.
        if (!qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION")) {
            qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
        }
    } else {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
}

DisplayBackend runningDisplayBackend() {
    return QGuiApplication::platformName() == QLatin1String("wayland") ? DisplayBackend::wayland
                                                                       : DisplayBackend::x11;
}

int restartOnX11(char** argv, bool x11Reachable, std::ostream& err) {
    if (!x11Reachable) {
        err << "quillmere: the island's window cannot be a layer surface on this Wayland display, and "
               "DISPLAY is unset or does not answer\n";
        return 1;
    }
    err << "quillmere: the island's window cannot be a layer surface on this Wayland display; the island "
           "runs on X11 (XWayland)\n"
        << std::flush;
    ::setenv("QUILLMERE_BACKEND", "x11", 1);
    ::execv("/proc/self/exe", argv);
    err << "quillmere: could not start again on X11: " << std::strerror(errno) << "\n";
    return 1;
}

} // namespace quillmere
