#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// An instant, held as seconds since 2001-01-01T00:00:00Z: the reference date that stored
// records use when a writer asks for no other date form.
struct Date {
    double secondsSinceReference = 0;

    static constexpr double referenceToUnixEpoch = 978307200.0;

    static Date now();
    static Date fromUnixSeconds(double unixSeconds) { return Date{unixSeconds - referenceToUnixEpoch}; }
    double unixSeconds() const { return secondsSinceReference + referenceToUnixEpoch; }

    // Internet date-time in UTC with whole seconds and a trailing Z (2025-03-01T08:15:30Z).
    std::string iso8601() const;
    // Accepts the form iso8601() writes, with an optional fraction and a Z or ±hh:mm zone.
    static std::optional<Date> fromISO8601(std::string_view text);

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

} // namespace quillmere
