#pragma once

#include "QuillmereCore/IslandModels.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// What the lyrics page shows for a track once its lookup has ended.
struct LyricsOutcome {
    std::vector<LyricLine> lines;
    std::string note;

    friend bool operator==(const LyricsOutcome&, const LyricsOutcome&) = default;
};

namespace LyricsNote {
inline constexpr const char* synced = "LRCLIB 逐句同步歌词";
inline constexpr const char* estimated = "纯文本估算歌词";
inline constexpr const char* instrumental = "纯音乐 · 无歌词";
inline constexpr const char* notFound = "未找到同步歌词";
} // namespace LyricsNote

// Any failed lookup: no lines, "未找到同步歌词".
LyricsOutcome noLyricsOutcome();

// The body of a successful (status 200) lookup answer. Only a JSON object counts; synced text
// wins over plain text, which wins over the instrumental flag. A text that yields no line is
// treated as missing, so a page never claims lyrics it cannot show.
LyricsOutcome lyricsOutcomeFromBody(std::string_view body, double durationSeconds);

// Untimed lyrics spread evenly over the track, at least 2 s apart: one line per non-blank line
// of the text (spaces and tabs trimmed), the first at 0.
std::vector<LyricLine> estimatePlainLyrics(std::string_view text, double durationSeconds);

} // namespace quillmere
