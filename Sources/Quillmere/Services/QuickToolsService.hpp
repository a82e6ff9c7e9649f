#pragma once

#include "Quillmere/Platform/DesktopTools.hpp"
#include "Quillmere/Platform/KeepAwake.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace quillmere {

// The one-tap tools of the control centre: keep the display awake, screenshot, dark mode,
// display sleep. Only keep-awake holds state. Main thread only.
class QuickToolsService {
public:
    static constexpr const char* keepAwakeReason = "Quillmere 保持屏幕常亮";

    // Both must outlive the service.
    QuickToolsService(KeepAwake& keepAwake, DesktopTools& tools);
    ~QuickToolsService();
    QuickToolsService(const QuickToolsService&) = delete;
    QuickToolsService& operator=(const QuickToolsService&) = delete;

    void toggleCaffeinate();
    // Asks for the inhibition; keep-awake is on once the desktop has granted it. A refusal
    // leaves keep-awake off and reports nothing.
    void enableCaffeinate();
    // Also takes back a request the desktop has not answered yet.
    void disableCaffeinate();
    // Gives the inhibition back when the store stops.
    void cleanup() { disableCaffeinate(); }

    void captureInteractiveScreenshot() { tools_.captureInteractiveScreenshot(); }
    void toggleSystemAppearance() { tools_.toggleDarkMode(); }
    void lockScreen() { tools_.sleepDisplay(); }

    bool isCaffeinated() const { return isCaffeinated_; }
    std::uint32_t assertionID() const { return assertionID_; }

    std::function<void(bool enabled)> onCaffeinateChanged;

private:
    KeepAwake& keepAwake_;
    DesktopTools& tools_;
    bool isCaffeinated_ = false;
    std::uint32_t assertionID_ = 0;
    // A request for the inhibition awaits the desktop's answer; only the last one counts.
    bool isEnabling_ = false;
    std::uint64_t inhibitRequest_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quillmere
