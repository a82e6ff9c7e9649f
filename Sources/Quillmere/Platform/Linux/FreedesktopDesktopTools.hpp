#pragma once

#include "Quillmere/Platform/DesktopTools.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <set>

namespace quillmere {

// The desktop actions through the XDG desktop portal where one runs, and the desktop's own
// programs otherwise:
// - a screenshot from the portal's Screenshot (interactive), put on the clipboard, or the first
//   installed screenshot tool told to copy the area it takes;
// - dark mode read from the portal's appearance setting (or GNOME's key) and written through the
//   desktop's setting: gsettings on GNOME, plasma-apply-colorscheme on KDE Plasma;
// - display sleep with `xset dpms force off`.
// Programs start from argument vectors; nothing waits on the main thread.
class FreedesktopDesktopTools final : public QObject, public DesktopTools {
    Q_OBJECT

public:
    struct Options {
        // A portal may be started by the bus for the first call.
        int portalTimeoutMs = 5000;
        // How long `gsettings get` may take.
        int programTimeoutMs = 5000;
    };

    explicit FreedesktopDesktopTools(QDBusConnection sessionBus = QDBusConnection::sessionBus());
    FreedesktopDesktopTools(QDBusConnection sessionBus, Options options);
    ~FreedesktopDesktopTools() override;

    // Calls go to another connection from now on (the bus died and came back).
    void rebind(QDBusConnection sessionBus) { bus_ = std::move(sessionBus); }

    void captureInteractiveScreenshot() override;
    void toggleDarkMode() override;
    void sleepDisplay() override;

private slots:
    void onScreenshotResponse(const QDBusMessage& message);

private:
    bool watchRequest(const QString& path, bool watch);
    static void startScreenshotTool();

    QDBusConnection bus_;
    Options options_;
    std::set<QString> pendingRequests_;
    unsigned requestCount_ = 0;
};

} // namespace quillmere
