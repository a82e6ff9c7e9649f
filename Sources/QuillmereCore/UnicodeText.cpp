#include "QuillmereCore/UnicodeText.hpp"

#include <cstdint>

namespace quillmere::UnicodeText {

namespace {

unsigned byteAt(std::string_view text, std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
}

std::size_t separatorLength(std::string_view text, std::size_t i, bool alsoNewlines) {
    if (const std::size_t n = spaceLength(text, i)) {
        return n;
    }
    return alsoNewlines ? newlineLength(text, i) : 0;
}

// Length of the valid UTF-8 sequence that starts at text[i], or 0 when none does.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
    const unsigned c = byteAt(text, i);
    if (c < 0x80) {
        return 1;
    }
    std::size_t extra = 0;
    std::uint32_t codePoint = 0;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        codePoint = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        codePoint = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        codePoint = c & 0x07;
    } else {
        return 0;
    }
    if (i + extra >= text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        const unsigned next = byteAt(text, i + k);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const bool overlong = (extra == 1 && codePoint < 0x80) || (extra == 2 && codePoint < 0x800) ||
                          (extra == 3 && codePoint < 0x10000);
    if (overlong || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return extra + 1;
}

} // namespace

bool isValidUTF8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequenceLength(text, i);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string validUTF8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequenceLength(text, i);
        if (n == 0) {
            result += "\xEF\xBF\xBD";
            ++i;
        } else {
            result.append(text.substr(i, n));
            i += n;
        }
    }
    return result;
}

std::size_t newlineLength(std::string_view text, std::size_t i) {
    const unsigned c = byteAt(text, i);
    if (c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        return 1;
    }
    if (c == 0xC2 && byteAt(text, i + 1) == 0x85) {
        return 2; // next line
    }
    if (c == 0xE2 && byteAt(text, i + 1) == 0x80 &&
        (byteAt(text, i + 2) == 0xA8 || byteAt(text, i + 2) == 0xA9)) {
        return 3; // line and paragraph separators
    }
    return 0;
}

std::size_t spaceLength(std::string_view text, std::size_t i) {
    const unsigned c = byteAt(text, i);
    const unsigned c1 = byteAt(text, i + 1);
    const unsigned c2 = byteAt(text, i + 2);
    if (c == ' ' || c == '\t') {
        return 1;
    }
    if (c == 0xC2 && c1 == 0xA0) {
        return 2; // no-break space
    }
    if ((c == 0xE1 && c1 == 0x9A && c2 == 0x80) || // ogham space mark
        (c == 0xE2 && c1 == 0x80 &&
         ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xAF)) || // en quad … hair, narrow nbsp
        (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) ||      // medium mathematical space
        (c == 0xE3 && c1 == 0x80 && c2 == 0x80)) {      // ideographic space
        return 3;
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

std::string_view trim(std::string_view text, bool alsoNewlines) {
    while (const std::size_t n = separatorLength(text, 0, alsoNewlines)) {
        text.remove_prefix(n);
    }
    for (bool trimmed = true; trimmed && !text.empty();) {
        trimmed = false;
        for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
            if (separatorLength(text, text.size() - n, alsoNewlines) == n) {
                text.remove_suffix(n);
                trimmed = true;
                break;
            }
        }
    }
    return text;
}

std::string_view prefix(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) {
        const unsigned c = byteAt(text, end);
        std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // A lead byte without its continuation bytes is one character on its own.
        for (std::size_t k = 1; k < length; ++k) {
            if ((byteAt(text, end + k) & 0xC0u) != 0x80u) {
                length = 1;
                break;
            }
        }
        end += length;
    }
    return text.substr(0, end);
}

std::string asciiLowercase(std::string_view text) {
    std::string lowered(text);
    for (auto& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

} // namespace quillmere::UnicodeText
