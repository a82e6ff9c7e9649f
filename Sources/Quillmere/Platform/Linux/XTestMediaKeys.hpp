#pragma once

#include "Quillmere/Platform/MediaKeys.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quillmere {

// Media keys synthesised on the X server with XTEST: a press and a release of the keycode
// that carries XF86AudioPlay, XF86AudioNext or XF86AudioPrev. When the keyboard map has no
// such key, an unused keycode is given the keysym first (and keeps it). The desktop's media-key
// handling passes the key on to whatever plays.
class XTestMediaKeys final : public MediaKeys {
public:
    // nullopt takes $DISPLAY at the time of each press.
    explicit XTestMediaKeys(std::optional<std::string> display = std::nullopt);

    // On Qt's thread pool, with a connection of its own.
    void press(MediaKey key) override;

    // The same, synchronously; false when there is no X server, no XTEST or no keycode.
    static bool pressNow(const std::string& display, MediaKey key);
    static std::uint32_t keysymFor(MediaKey key);

private:
    std::optional<std::string> display_;
};

} // namespace quillmere
