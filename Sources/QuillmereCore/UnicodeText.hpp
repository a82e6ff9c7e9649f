#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::UnicodeText {

// Lyrics and titles come from everywhere, so line breaks and spaces are read the Unicode way
// on UTF-8 text rather than as ASCII only.

// Length in bytes of the newline character at text[i] (LF, CR, FF, VT, U+0085, U+2028,
// U+2029), or 0.
std::size_t newlineLength(std::string_view text, std::size_t i);

// Length in bytes of the tab or space separator (Unicode category Zs) at text[i], or 0. The
// ideographic space matters most: Chinese lyrics often indent with it.
std::size_t spaceLength(std::string_view text, std::size_t i);

// The pieces between newline characters; every newline character separates on its own, so
// CR LF leaves an empty piece between them.
std::vector<std::string_view> splitLines(std::string_view text);

// Whether the text is UTF-8 throughout: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing beyond U+10FFFF.
bool isValidUTF8(std::string_view text);

// The text with each byte that does not belong to a valid UTF-8 sequence replaced by U+FFFD, for
// texts from outside (file names are bytes, calendars and players may be in any encoding) that
// must be shown and written as UTF-8.
std::string validUTF8(std::string_view text);

// Without spaces and tabs at either end, and also without newline characters when asked.
std::string_view trim(std::string_view text, bool alsoNewlines = false);

// The first `count` characters (code points) of UTF-8 text, never cutting one in half. Bytes
// that are not UTF-8 count one each.
std::string_view prefix(std::string_view text, std::size_t count);

// With A-Z turned into a-z and every other byte kept, so UTF-8 text stays intact and the result
// does not depend on the user's locale, for matching names against fixed lower-case hints.
std::string asciiLowercase(std::string_view text);

} // namespace quillmere::UnicodeText
