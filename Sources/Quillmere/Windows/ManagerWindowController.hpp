#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>

class QWidget;

namespace quillmere {

class IslandStore;
class ManagerWindowView;

// The manager console's window: made on first use and then kept, so the section the user was in
// is still there when it opens again. It stands in the taskbar while open. Closing it keeps the
// process, the island and the tray icon running; what stays behind follows the store's
// `hideDockIconWhenClosed`: off, the window goes down to its taskbar entry (the entry reopens
// it); on, it is withdrawn and nothing of it is left on the desktop. Main thread only.
class ManagerWindowController : public QObject {
    Q_OBJECT

public:
    static constexpr QSize defaultSize{880, 600};
    static constexpr QSize minimumSize{820, 540};

    explicit ManagerWindowController(QObject* parent = nullptr);
    ~ManagerWindowController() override;
    ManagerWindowController(const ManagerWindowController&) = delete;
    ManagerWindowController& operator=(const ManagerWindowController&) = delete;

    // Remembers the store weakly and answers its requests for the console (the hot key, the
    // card's console button, the bus) with `showWindow`.
    void attach(IslandStore& store);

    // Makes the window if there is none, brings it back from the taskbar or from hiding, raises
    // it and asks the window manager to give it the focus. Does nothing once the store is gone.
    void showWindow();

    // The window, once made; it is never destroyed before the controller.
    QWidget* window() const { return window_.get(); }
    ManagerWindowView* view() const { return view_; }

    // A window of `size` centred in `area` (the screen's room beside its panels).
    static QRect centredFrame(const QRect& area, QSize size = defaultSize);

    // Asks for the focus for a shown window. The default goes through Qt and, on X11, also
    // sends `_NET_ACTIVE_WINDOW` as the user's own request: the hot key and the tray reach us
    // without an input event of the program's own, and a request stamped with an older event
    // is often turned into a mere "wants attention" hint.
    std::function<void(QWidget&)> activate;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createWindow();

    QPointer<IslandStore> store_;
    std::unique_ptr<QWidget> window_;
    ManagerWindowView* view_ = nullptr;
};

} // namespace quillmere
