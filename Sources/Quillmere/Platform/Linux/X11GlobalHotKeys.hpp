#pragma once

#include "Quillmere/Platform/GlobalHotKeys.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

class X11EventStream;

// Alt+Shift shortcuts grabbed on the X root window by hardware key code, so a key keeps its
// place on the keyboard whatever the layout prints on it. Each key is grabbed also with NumLock
// and CapsLock on, which X counts as modifiers. The presses are read on the main thread from a
// connection of its own. A held key acts once: the server's auto-repeat is not a new press.
class X11GlobalHotKeys final : public GlobalHotKeys {
public:
    // nullopt takes $DISPLAY.
    explicit X11GlobalHotKeys(std::optional<std::string> display = std::nullopt);
    ~X11GlobalHotKeys() override;
    X11GlobalHotKeys(const X11GlobalHotKeys&) = delete;
    X11GlobalHotKeys& operator=(const X11GlobalHotKeys&) = delete;

    bool installHandler(std::function<void(std::uint32_t id)> pressed) override;
    void removeHandler() override;
    std::optional<std::uint64_t> registerKey(PhysicalKey key, std::uint32_t id) override;
    void unregisterKey(std::uint64_t reference) override;

    // The X key code of the key at `key`'s place on a PC keyboard (evdev code + 8).
    static std::uint8_t keycodeFor(PhysicalKey key);

private:
    struct Grab {
        std::uint8_t keycode = 0;
        std::uint32_t id = 0;
        std::vector<std::uint16_t> modifiers; // every variant grabbed
    };

    bool connect();
    std::uint16_t numLockMask() const;
    void ungrab(const Grab& grab) const;
    void handle(const void* event);

    std::optional<std::string> display_;
    std::unique_ptr<X11EventStream> stream_;
    std::function<void(std::uint32_t)> pressed_;
    std::map<std::uint64_t, Grab> grabs_;
    // When each key last went up, by key code.
    std::map<std::uint8_t, std::uint32_t> releasedAt_;
    std::uint64_t lastReference_ = 0;
};

} // namespace quillmere
