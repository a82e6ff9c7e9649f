#pragma once

#include "Quillmere/Platform/Screens.hpp"

namespace quillmere {

// Screens a test plugs in and out by hand.
class SimulatedScreens : public Screens {
public:
    std::vector<PlatformScreen> screens() const override { return screens_; }
    std::optional<std::uint32_t> mainScreenNumber() const override { return mainNumber_; }

    void setScreens(std::vector<PlatformScreen> screens, std::optional<std::uint32_t> mainNumber) {
        screens_ = std::move(screens);
        mainNumber_ = mainNumber;
    }

private:
    std::vector<PlatformScreen> screens_;
    std::optional<std::uint32_t> mainNumber_;
};

} // namespace quillmere
