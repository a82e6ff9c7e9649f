#pragma once

#include <cstddef>
#include <string_view>

namespace quillmere::Graphemes {

// What a reader sees as one character is a grapheme cluster: a letter with its combining
// accents, a flag (two regional indicators), a family emoji joined by zero-width joiners. Texts
// are counted and cut by these, so a cut never leaves half a flag or an accent without its
// letter. Bytes that are not UTF-8 count one each.

// The first `count` characters of UTF-8 text.
std::string_view prefix(std::string_view text, std::size_t count);

} // namespace quillmere::Graphemes
