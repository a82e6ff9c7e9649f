#include "Quillmere/Services/QuickToolsService.hpp"

namespace quillmere {

QuickToolsService::QuickToolsService(KeepAwake& keepAwake, DesktopTools& tools)
    : keepAwake_(keepAwake), tools_(tools) {}

// An inhibition outlives nothing it was taken for: a store that is torn down without stop()
// still lets the display sleep again.
QuickToolsService::~QuickToolsService() {
    if (assertionID_ != 0) {
        keepAwake_.release(assertionID_);
    }
}

void QuickToolsService::toggleCaffeinate() {
    // A second tap while the desktop has not answered the first takes the first one back.
    if (isCaffeinated_ || isEnabling_) {
        disableCaffeinate();
    } else {
        enableCaffeinate();
    }
}

void QuickToolsService::enableCaffeinate() {
    if (isCaffeinated_ || isEnabling_) {
        return;
    }
    isEnabling_ = true;
    const std::uint64_t request = ++inhibitRequest_;
    std::weak_ptr<bool> alive = alive_;
    KeepAwake* keepAwake = &keepAwake_;
    keepAwake_.inhibit(keepAwakeReason, [this, alive, request, keepAwake](std::optional<std::uint32_t> id) {
        const bool wanted = !alive.expired() && request == inhibitRequest_;
        if (!wanted) {
            // Taken back before the answer came, or the service is gone.
            if (id && *id != 0) {
                keepAwake->release(*id);
            }
            return;
        }
        isEnabling_ = false;
        if (!id || *id == 0) {
            return;
        }
        assertionID_ = *id;
        isCaffeinated_ = true;
        if (onCaffeinateChanged) {
            onCaffeinateChanged(true);
        }
    });
}

void QuickToolsService::disableCaffeinate() {
    if (isEnabling_) {
        isEnabling_ = false;
        ++inhibitRequest_; // its answer is given back when it comes
        return;
    }
    if (!isCaffeinated_) {
        return;
    }
    if (assertionID_ != 0) {
        keepAwake_.release(assertionID_);
        assertionID_ = 0;
    }
    isCaffeinated_ = false;
    if (onCaffeinateChanged) {
        onCaffeinateChanged(false);
    }
}

} // namespace quillmere
