#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QScreen>
#include <QSize>
#include <cstdint>

class QWindow;
struct wl_display;
struct wl_event_queue;
struct wl_proxy;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace quillmere {

// Where a layer surface goes: the screen, its size and its top-left corner relative to the
// screen's, in logical pixels.
struct LayerPlacement {
    QPointer<QScreen> screen;
    QSize size;
    QPoint offset;

    friend bool operator==(const LayerPlacement& a, const LayerPlacement& b) {
        return a.screen == b.screen && a.size == b.size && a.offset == b.offset;
    }
};

// Makes a Qt window a layer surface of the wlr layer shell: on the top layer of one output,
// anchored to its top-left corner and placed by margins, over other panels' exclusive zones,
// never taking the keyboard. Qt keeps painting the window and delivering its input; only the
// role is ours. The window must be made with Qt::BypassWindowManagerHint while
// QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT is set, so that Qt gives its surface no role, and
// must not be hidden once shown: hiding destroys the wl_surface. Main thread only.
//
// The first configure is awaited on a queue of our own, so nothing else of Qt's is dispatched
// meanwhile; then the layer surface moves to Qt's queue, where later configures arrive with
// Qt's other events.
class WaylandLayerSurface final : public QObject {
    Q_OBJECT
public:
    explicit WaylandLayerSurface(QWindow& window);
    ~WaylandLayerSurface() override;
    WaylandLayerSurface(const WaylandLayerSurface&) = delete;
    WaylandLayerSurface& operator=(const WaylandLayerSurface&) = delete;

    // Whether a window made as above can become a layer surface on this display: Qt runs on
    // Wayland, the compositor offers the layer shell, and Qt gives such a window no role of
    // its own, also not once it is shown. Tries it on a small window of its own that never
    // shows anything.
    static bool usable();

    // Gives the window (created, not yet shown) the role and waits for the compositor's first
    // configure. False when Qt is not on Wayland, the surface already has a role, there is no
    // layer shell or the compositor does not answer.
    bool attach(const LayerPlacement& placement);
    bool attached() const { return layer_ != nullptr; }

    // Moves or resizes the surface. Another output makes the window's surface anew.
    void place(const LayerPlacement& placement);

    // The compositor's word on the size, from its last configure.
    QSize configuredSize() const { return configuredSize_; }

    void handleConfigure(std::uint32_t serial, std::uint32_t width, std::uint32_t height);
    void handleClosed();

signals:
    // The window has a new surface, with the role again and shown if it was: what Qt does not
    // carry over to a new surface (its input region) is to be given again.
    void remade();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool bindShell();
    void sendPlacement();
    void destroyLayer();
    // After `closed` or a change of output: a new wl_surface (the old one keeps its role) with
    // a new layer surface.
    void remake();

    QWindow& window_;
    LayerPlacement placement_;
    wl_display* display_ = nullptr;
    wl_event_queue* queue_ = nullptr;
    wl_proxy* displayWrapper_ = nullptr;
    zwlr_layer_shell_v1* shell_ = nullptr;
    std::uint32_t shellVersion_ = 0;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    QSize configuredSize_;
    bool configured_ = false;
    bool remakePending_ = false;
    // A remade surface found no output to go on: it shows once a placement gets one.
    bool showWhenAttached_ = false;
};

} // namespace quillmere
