#pragma once

#include "Quillmere/Platform/BrightnessKeys.hpp"
#include "Quillmere/Platform/Linux/XkbKeyboard.hpp"
#include "Quillmere/Platform/Scheduler.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quillmere {

class X11EventStream;

// The XF86MonBrightnessUp/Down keys from XInput2 raw key events on the root window: every
// keyboard, whoever has the focus or a grab, and without grabbing anything ourselves, so the
// desktop still changes the brightness. Raw events carry no auto-repeat, so a held key repeats
// here as the server would repeat it, at the pace its keyboard controls set (xset r rate). The
// backlight is read from sysfs.
class XInput2BrightnessKeys final : public BrightnessKeys {
public:
    // The server's own repeat timing when nobody changed it, taken when the server cannot say.
    static constexpr KeyRepeatTiming defaultRepeatTiming{0.66, 0.04};

    // `display` nullopt takes $DISPLAY; backlights are looked for in
    // <sysfsRoot>/class/backlight/<name>/. `scheduler` times the repeats and must outlive this.
    explicit XInput2BrightnessKeys(Scheduler& scheduler, std::optional<std::string> display = std::nullopt,
                                   std::string sysfsRoot = "/sys");
    ~XInput2BrightnessKeys() override;
    XInput2BrightnessKeys(const XInput2BrightnessKeys&) = delete;
    XInput2BrightnessKeys& operator=(const XInput2BrightnessKeys&) = delete;

    bool start(std::function<void(BrightnessKey)> pressed) override;
    void stop() override;
    std::optional<double> backlightLevel() const override;

    // actual_brightness ÷ max_brightness of the backlight a desktop would pick (firmware before
    // platform before raw interfaces, then by name); nothing without a readable one.
    static std::optional<double> readBacklight(const std::string& sysfsRoot);

    // The pace a held key repeats at now: the server's, read at start and again whenever it
    // changes.
    KeyRepeatTiming repeatTiming() const { return repeatTiming_; }

private:
    bool selectRawKeys(bool on);
    void readKeyboardMapping();
    void readRepeatTiming();
    void handle(const void* event);
    bool repeats(std::uint8_t keycode);
    void deliver(BrightnessKey key) const;

    Scheduler& scheduler_;
    std::optional<std::string> display_;
    std::string sysfsRoot_;
    std::unique_ptr<X11EventStream> stream_;
    std::function<void(BrightnessKey)> pressed_;
    std::uint8_t opcode_ = 0;
    std::optional<std::uint8_t> xkbEventCode_;
    KeyRepeatTiming repeatTiming_ = defaultRepeatTiming;
    std::set<std::uint8_t> upKeycodes_;
    std::set<std::uint8_t> downKeycodes_;
    std::uint8_t heldKeycode_ = 0;
    TaskHandle repeatTask_;
};

} // namespace quillmere
