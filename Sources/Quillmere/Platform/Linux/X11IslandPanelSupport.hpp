#pragma once

// The X11 side of the island's panel: the window-manager hints of a floating, unfocused panel
// on every desktop, and the X Shape regions that make it click-through and shaped. The window
// functions work on the native window of a QWindow through Qt's own X connection and do
// nothing when the application does not run on X11. X errors (a window already gone) are
// dropped, never fatal.

#include <QObject>
#include <QRect>
#include <QRegion>
#include <QWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

class X11EventStream;

// Hints for a panel above normal windows and panels, on every desktop, left out of taskbars,
// pagers and the focus, undecorated and placed where asked. Call it after winId() and before
// every show(): the window manager drops a window's desktop and state when it is hidden. Qt
// keeps them on show() when its own flags agree (Qt::FramelessWindowHint,
// Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus). On a window already shown it asks
// the window manager instead.
void configurePanelWindow(WId window);

// Asks the window manager to raise and focus a shown window (`_NET_ACTIVE_WINDOW`) on behalf of
// the user, for windows opened by a global hot key or the tray: neither gives the program an
// input event of its own to stamp the request with.
void requestWindowActivation(WId window);

// Where the window takes pointer input, in window-local device pixels; empty means nowhere,
// so every click falls through to the windows below.
void setInputRegion(WId window, const std::vector<QRect>& rects);

// The window's visible outline, in window-local device pixels; nullopt restores the full
// rectangle.
void setBoundingShape(WId window, const std::optional<QRegion>& region);

// Tells when a compositing manager starts or stops, when the window manager is replaced and
// when a system tray comes or goes, from the owners of the `_NET_WM_CM_S<n>`, `WM_S<n>` and
// `_NET_SYSTEM_TRAY_S<n>` selections of the default screen. Callbacks run on the main thread.
// Without a display it reports no compositor and no tray and never calls.
class X11DesktopWatcher final : public QObject {
    Q_OBJECT
public:
    // nullopt takes $DISPLAY.
    explicit X11DesktopWatcher(const std::optional<std::string>& display = std::nullopt);
    ~X11DesktopWatcher() override;

    bool compositorActive() const { return compositorActive_; }
    bool trayPresent() const { return trayPresent_; }

    std::function<void(bool)> onCompositorChanged;
    std::function<void()> onWindowManagerChanged;
    std::function<void(bool)> onTrayChanged;

private:
    void handle(const void* event);
    std::uint32_t ownerOf(std::uint32_t selection) const;

    std::unique_ptr<X11EventStream> stream_;
    std::uint32_t compositorSelection_ = 0;
    std::uint32_t windowManagerSelection_ = 0;
    std::uint32_t traySelection_ = 0;
    std::uint8_t fixesEventBase_ = 0;
    bool compositorActive_ = false;
    bool trayPresent_ = false;
};

} // namespace quillmere
