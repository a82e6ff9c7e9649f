#include "Quillmere/Platform/Linux/Wayland/WaylandLayerSurface.hpp"

#include "Quillmere/Platform/Linux/DisplayBackend.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>
#include <wlr-layer-shell-unstable-v1-client-protocol.h>

namespace quillmere {

namespace {

// The newest version whose requests and events this code knows.
constexpr std::uint32_t shellVersion = 4;

QPlatformNativeInterface* waylandNative() {
    if (runningDisplayBackend() != DisplayBackend::wayland) {
        return nullptr;
    }
    return QGuiApplication::platformNativeInterface();
}

// Whether Qt gave the window's surface a role of its own: a second role is a fatal protocol
// error, which would end the whole program.
bool hasQtRole(QPlatformNativeInterface& native, QWindow& window) {
    for (const char* resource : {"xdg_surface", "xdg_toplevel", "wl_subsurface"}) {
        if (native.nativeResourceForWindow(resource, &window) != nullptr) {
            return true;
        }
    }
    return false;
}

struct ShellSearch {
    zwlr_layer_shell_v1* shell = nullptr;
    std::uint32_t version = 0;
};

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    auto* search = static_cast<ShellSearch*>(data);
    if (search->shell == nullptr && std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        search->version = std::min(version, shellVersion);
        search->shell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, search->version));
    }
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

void onConfigure(void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t width,
                 std::uint32_t height) {
    static_cast<WaylandLayerSurface*>(data)->handleConfigure(serial, width, height);
}

void onClosed(void* data, zwlr_layer_surface_v1*) {
    static_cast<WaylandLayerSurface*>(data)->handleClosed();
}

const zwlr_layer_surface_v1_listener layerListener{onConfigure, onClosed};

} // namespace

WaylandLayerSurface::WaylandLayerSurface(QWindow& window) : window_(window) {
    window_.installEventFilter(this);
}

WaylandLayerSurface::~WaylandLayerSurface() {
    window_.removeEventFilter(this);
    destroyLayer();
    if (shell_ != nullptr) {
        if (shellVersion_ >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION) {
            zwlr_layer_shell_v1_destroy(shell_);
        } else {
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(shell_));
        }
    }
    if (displayWrapper_ != nullptr) {
        wl_proxy_wrapper_destroy(displayWrapper_);
    }
    if (queue_ != nullptr) {
        wl_event_queue_destroy(queue_);
    }
    if (display_ != nullptr) {
        wl_display_flush(display_);
    }
}

bool WaylandLayerSurface::usable() {
    QPlatformNativeInterface* native = waylandNative();
    if (native == nullptr) {
        return false;
    }
    const auto makeProbe = [](QWindow& probe) {
        probe.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        probe.resize(1, 1);
        probe.create();
    };
    {
        // Qt decides on a shell role when a window shows: one shown without ours must have none.
        QWindow probe;
        makeProbe(probe);
        if (native->nativeResourceForWindow("surface", &probe) == nullptr || hasQtRole(*native, probe)) {
            return false;
        }
        probe.show();
        const bool roleOnShow = hasQtRole(*native, probe);
        probe.hide();
        if (roleOnShow) {
            return false;
        }
    }
    // The whole way to a configured layer surface, on a window that gets no buffer and so never
    // appears.
    QWindow probe;
    makeProbe(probe);
    WaylandLayerSurface layer(probe);
    return layer.attach(LayerPlacement{QGuiApplication::primaryScreen(), QSize(1, 1), QPoint(0, 0)});
}

bool WaylandLayerSurface::bindShell() {
    if (shell_ != nullptr) {
        return true;
    }
    QPlatformNativeInterface* native = waylandNative();
    if (native == nullptr || queue_ != nullptr) {
        return false;
    }
    display_ = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    if (display_ == nullptr) {
        return false;
    }
    queue_ = wl_display_create_queue(display_);
    displayWrapper_ = static_cast<wl_proxy*>(wl_proxy_create_wrapper(display_));
    wl_proxy_set_queue(displayWrapper_, queue_);
    // The registry and the shell live on our queue: what they hear is dispatched only while we
    // wait for it, never among Qt's events.
    wl_registry* registry = wl_display_get_registry(reinterpret_cast<wl_display*>(displayWrapper_));
    ShellSearch search;
    wl_registry_add_listener(registry, &registryListener, &search);
    const int answered = wl_display_roundtrip_queue(display_, queue_);
    wl_registry_destroy(registry);
    shell_ = search.shell;
    shellVersion_ = search.version;
    return answered >= 0 && shell_ != nullptr;
}

bool WaylandLayerSurface::attach(const LayerPlacement& placement) {
    placement_ = placement;
    if (layer_ != nullptr) {
        return true;
    }
    QPlatformNativeInterface* native = waylandNative();
    if (native == nullptr) {
        return false;
    }
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", &window_));
    if (surface == nullptr || hasQtRole(*native, window_) || !bindShell()) {
        return false;
    }
    // No output lets the compositor choose, usually the focused one: the island belongs on the
    // screen its layout was made for.
    auto* output = placement.screen != nullptr
                       ? static_cast<wl_output*>(native->nativeResourceForScreen("output", placement.screen))
                       : nullptr;
    surface_ = surface;
    layer_ = zwlr_layer_shell_v1_get_layer_surface(shell_, surface, output, ZWLR_LAYER_SHELL_V1_LAYER_TOP,
                                                   "quillmere");
    zwlr_layer_surface_v1_add_listener(layer_, &layerListener, this);
    zwlr_layer_surface_v1_set_anchor(layer_,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    // Neither reserves room nor is pushed aside by bars that do.
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_,
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    sendPlacement();
    configured_ = false;
    // The initial commit has no buffer; the compositor answers with the first configure, which
    // must be acknowledged before Qt attaches one.
    wl_surface_commit(surface);
    for (int round = 0; round < 3 && !configured_; ++round) {
        if (wl_display_roundtrip_queue(display_, queue_) < 0) {
            break;
        }
    }
    if (!configured_) {
        destroyLayer();
        return false;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(layer_), nullptr);
    // Whatever Qt's reader put on our queue before the move.
    wl_display_dispatch_queue_pending(display_, queue_);
    return true;
}

void WaylandLayerSurface::sendPlacement() {
    const QSize size = placement_.size.isEmpty() ? QSize(1, 1) : placement_.size;
    zwlr_layer_surface_v1_set_size(layer_, static_cast<std::uint32_t>(size.width()),
                                   static_cast<std::uint32_t>(size.height()));
    zwlr_layer_surface_v1_set_margin(layer_, placement_.offset.y(), 0, 0, placement_.offset.x());
}

void WaylandLayerSurface::place(const LayerPlacement& placement) {
    if (layer_ == nullptr) {
        placement_ = placement;
        if (showWhenAttached_ && attach(placement_)) {
            showWhenAttached_ = false;
            window_.show();
            emit remade();
        }
        return;
    }
    if (placement == placement_) {
        return;
    }
    const bool otherOutput = placement.screen != placement_.screen;
    placement_ = placement;
    if (otherOutput) {
        remake();
        return;
    }
    sendPlacement();
    wl_surface_commit(surface_);
    wl_display_flush(display_);
}

void WaylandLayerSurface::handleConfigure(std::uint32_t serial, std::uint32_t width, std::uint32_t height) {
    configuredSize_ = QSize(static_cast<int>(width), static_cast<int>(height));
    zwlr_layer_surface_v1_ack_configure(layer_, serial);
    if (configured_) {
        // A later configure (the output changed): the acknowledgement counts from the next commit.
        wl_surface_commit(surface_);
        wl_display_flush(display_);
    }
    configured_ = true;
}

void WaylandLayerSurface::handleClosed() {
    destroyLayer();
    remake();
}

void WaylandLayerSurface::destroyLayer() {
    if (layer_ != nullptr) {
        zwlr_layer_surface_v1_destroy(layer_);
        layer_ = nullptr;
    }
    surface_ = nullptr;
    configured_ = false;
}

void WaylandLayerSurface::remake() {
    if (remakePending_) {
        return;
    }
    remakePending_ = true;
    // Not from inside the compositor's event: the window's surface goes away here.
    QMetaObject::invokeMethod(
        this,
        [this] {
            remakePending_ = false;
            const bool visible = window_.isVisible();
            destroyLayer();
            window_.destroy();
            window_.create();
            if (attach(placement_)) {
                if (visible) {
                    window_.show();
                }
                emit remade();
            } else {
                showWhenAttached_ = visible;
            }
        },
        Qt::QueuedConnection);
}

bool WaylandLayerSurface::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
        // The role object goes before its surface.
        destroyLayer();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quillmere
