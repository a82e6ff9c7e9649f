#pragma once

#include "Quillmere/Platform/Screens.hpp"

#include <memory>
#include <optional>
#include <string>

class QObject;
class QRect;
class QScreen;

namespace quillmere {

// Screens as Qt sees them. Needs a QGuiApplication on a real display platform.
class QtScreens : public Screens {
public:
    QtScreens();
    ~QtScreens() override;
    QtScreens(const QtScreens&) = delete;
    QtScreens& operator=(const QtScreens&) = delete;

    std::vector<PlatformScreen> screens() const override;
    // Qt's primary screen: where new windows and the keyboard focus go first.
    std::optional<std::uint32_t> mainScreenNumber() const override;
    void observeChanges(std::function<void()> onChanged) override;
    void stopObserving() override;

    // Qt's top-left, Y-down desktop rectangle in global coordinates whose origin is the
    // bottom-left of the primary screen, Y up.
    static Rect toGlobal(const QRect& rect, const QRect& primary);
    // A number that stays the same for one output across runs and reconnections.
    static std::uint32_t stableNumber(const std::string& outputName);

private:
    void watch(QScreen* screen);

    // Owns the signal connections; dropping it disconnects them all.
    std::unique_ptr<QObject> observation_;
    std::function<void()> onChanged_;
};

// The Qt platform plugin that can reach a display server right now ("xcb" or "wayland"), or
// nothing. Qt aborts the process when its platform cannot connect, so callers ask first.
std::optional<std::string> reachableDisplayPlatform();

// Whether the X display that DISPLAY names accepts a connection now.
bool x11DisplayReachable();

} // namespace quillmere
