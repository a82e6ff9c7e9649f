#include "QuillmereCore/LyricsResponse.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// Whatever a lyrics server answers, the page gets lines in time order with their own numbers,
// and a note that agrees with them: lyrics notes come with lines, the others without.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const quillmere::LyricsOutcome outcome = quillmere::lyricsOutcomeFromBody(body, 215.5);
    const bool withLines =
        outcome.note == quillmere::LyricsNote::synced || outcome.note == quillmere::LyricsNote::estimated;
    const bool withoutLines = outcome.note == quillmere::LyricsNote::instrumental ||
                              outcome.note == quillmere::LyricsNote::notFound;
    if (!(withLines && !outcome.lines.empty()) && !(withoutLines && outcome.lines.empty())) {
        std::abort();
    }
    for (std::size_t i = 0; i < outcome.lines.size(); ++i) {
        const auto& line = outcome.lines[i];
        if (line.id != static_cast<std::int64_t>(i) || !(line.timeSeconds >= 0) || line.text.empty() ||
            (i > 0 && line.timeSeconds < outcome.lines[i - 1].timeSeconds)) {
            std::abort();
        }
    }
    return 0;
}
