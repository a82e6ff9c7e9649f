#include "QuillmereCore/LRCParser.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quillmere {

namespace {

// Length of the newline character starting at text[i] (1 to 3 bytes of UTF-8), or 0.
std::size_t newlineLength(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        return 1;
    }
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
        return 2; // U+0085 next line
    }
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        const auto third = static_cast<unsigned char>(text[i + 2]);
        if (third == 0xA8 || third == 0xA9) {
            return 3; // U+2028 line separator, U+2029 paragraph separator
        }
    }
    return 0;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t n = newlineLength(text, i)) {
            pieces.push_back(text.substr(start, i - start));
            i += n;
            start = i;
        } else {
            ++i;
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// Length of the Unicode space-separator (category Zs) or tab at text[i] in UTF-8, or 0.
std::size_t spaceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    const unsigned c = byte(0);
    if (c == ' ' || c == '\t') {
        return 1;
    }
    if (c == 0xC2 && byte(1) == 0xA0) {
        return 2; // no-break space
    }
    if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) {
        return 3; // ogham space mark
    }
    if (c == 0xE2 && byte(1) == 0x80 && ((byte(2) >= 0x80 && byte(2) <= 0x8A) || byte(2) == 0xAF)) {
        return 3; // en quad … hair space, narrow no-break space
    }
    if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) {
        return 3; // medium mathematical space
    }
    if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) {
        return 3; // ideographic space
    }
    return 0;
}

// Whether the bytes ending at `end` are a space character; its length if so.
std::size_t trailingSpaceLength(std::string_view text, std::size_t end) {
    for (std::size_t n = 1; n <= 3 && n <= end; ++n) {
        if (spaceLength(text, end - n) == n) {
            return n;
        }
    }
    return 0;
}

std::string_view trimSpaces(std::string_view text, bool alsoNewlines) {
    std::size_t start = 0;
    std::size_t end = text.size();
    for (;;) {
        std::size_t n = spaceLength(text.substr(0, end), start);
        if (n == 0 && alsoNewlines && start < end) {
            n = newlineLength(text.substr(0, end), start);
        }
        if (n == 0 || start + n > end) {
            break;
        }
        start += n;
    }
    for (;;) {
        std::size_t n = trailingSpaceLength(text.substr(0, end), end);
        if (n == 0 && alsoNewlines && end > start) {
            for (std::size_t k = 1; k <= 3 && k <= end - start && n == 0; ++k) {
                if (newlineLength(text.substr(0, end), end - k) == k) {
                    n = k;
                }
            }
        }
        if (n == 0 || end - n < start) {
            break;
        }
        end -= n;
    }
    return text.substr(start, end - start);
}

// A whole field in strtod's syntax, no white space, or nothing.
std::optional<double> readNumber(std::string_view field) {
    if (field.empty() || std::isspace(static_cast<unsigned char>(field.front())) != 0) {
        return std::nullopt;
    }
    const std::string copy(field);
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<double> LRCParser::parseTimestamp(std::string_view tag) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= tag.size(); ++i) {
        if (i == tag.size() || tag[i] == ':') {
            if (i > start) {
                fields.push_back(tag.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    if (fields.size() != 2) {
        return std::nullopt;
    }
    const auto minutes = readNumber(fields[0]);
    const auto seconds = readNumber(fields[1]);
    if (!minutes || !seconds || std::isnan(*minutes) || std::isnan(*seconds)) {
        return std::nullopt;
    }
    const double total = *minutes * 60 + *seconds;
    return total > 0 ? total : 0.0; // negative, or inf - inf, reads as the start
}

std::vector<LyricLine> LRCParser::parse(std::string_view text) {
    struct Entry {
        double time;
        std::string_view text;
    };
    std::vector<Entry> entries;
    for (const std::string_view rawPiece : splitLines(text)) {
        const std::string_view piece = trimSpaces(rawPiece, true);
        if (piece.empty() || piece.front() != '[') {
            continue;
        }
        const auto close = piece.find(']');
        if (close == std::string_view::npos) {
            continue;
        }
        const std::string_view tag = piece.substr(1, close - 1);
        const std::string_view rest = trimSpaces(piece.substr(close + 1), false);
        if (rest.empty()) {
            continue;
        }
        if (const auto time = parseTimestamp(tag)) {
            entries.push_back({*time, rest});
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.time < b.time; });
    std::vector<LyricLine> lines;
    lines.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        lines.push_back({static_cast<std::int64_t>(i), entries[i].time, std::string(entries[i].text)});
    }
    return lines;
}

std::optional<std::size_t> LRCParser::activeIndex(const std::vector<LyricLine>& lines,
                                                  double positionSeconds) {
    if (lines.empty()) {
        return std::nullopt;
    }
    const double t = positionSeconds + 0.15;
    const auto later =
        std::upper_bound(lines.begin(), lines.end(), t,
                         [](double value, const LyricLine& line) { return value < line.timeSeconds; });
    if (later == lines.begin()) {
        return 0;
    }
    return static_cast<std::size_t>(later - lines.begin()) - 1;
}

} // namespace quillmere
