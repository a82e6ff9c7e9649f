#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillmere {

// Keeps the display from going idle while an inhibition is held.
class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    // Takes an inhibition under this reason without waiting for the desktop: `done` runs once
    // on the main thread, perhaps before this returns, with its non-zero id, or with nothing
    // when the desktop refused or has no way to. Dropped with the keep-awake, unanswered.
    virtual void inhibit(const std::string& reason,
                         std::function<void(std::optional<std::uint32_t>)> done) = 0;
    // Gives an inhibition back; an unknown id does nothing.
    virtual void release(std::uint32_t id) = 0;
};

} // namespace quillmere
