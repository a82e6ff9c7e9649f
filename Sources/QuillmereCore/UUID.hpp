#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// A 128-bit identifier whose text form is the canonical 8-4-4-4-12 grouping in upper case.
struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    // A random (version 4) identifier.
    static UUID random();
    // Reads the canonical grouping in either case; anything else gives nothing.
    static std::optional<UUID> fromString(std::string_view text);
    std::string uuidString() const;

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;
};

} // namespace quillmere
