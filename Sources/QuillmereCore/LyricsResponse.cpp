#include "QuillmereCore/LyricsResponse.hpp"

#include "QuillmereCore/LRCParser.hpp"
#include "QuillmereCore/UnicodeText.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

namespace quillmere {

namespace {

// Reads the three members of the top-level object straight from the parser's events, so an
// answer full of large ignored members never becomes a tree in memory. A member repeated
// counts by its last occurrence; a member of another type counts as absent.
class AnswerReader : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::string> synced;
    std::optional<std::string> plain;
    std::optional<bool> instrumental;

    bool null() override { return scalar(); }
    bool boolean(bool value) override {
        if (!scalar()) {
            return false;
        }
        if (atMember() && key_ == "instrumental") {
            instrumental = value;
        }
        return true;
    }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t& value) override {
        if (!scalar()) {
            return false;
        }
        if (atMember() && key_ == "syncedLyrics") {
            synced = std::move(value);
        } else if (atMember() && key_ == "plainLyrics") {
            plain = std::move(value);
        }
        return true;
    }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t& value) override {
        if (depth_ == 1) {
            key_ = std::move(value);
        }
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return depth_ > 0 && open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool atMember() const { return depth_ == 1; }

    // Any value directly under the top object replaces what its key held before.
    void forgetMember() {
        if (!atMember()) {
            return;
        }
        if (key_ == "syncedLyrics") {
            synced.reset();
        } else if (key_ == "plainLyrics") {
            plain.reset();
        } else if (key_ == "instrumental") {
            instrumental.reset();
        }
    }
    bool scalar() {
        if (depth_ == 0) {
            return false; // a bare value is not an answer
        }
        forgetMember();
        return true;
    }
    bool open() {
        forgetMember();
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    std::string key_;
};

} // namespace

LyricsOutcome noLyricsOutcome() {
    return {{}, LyricsNote::notFound};
}

std::vector<LyricLine> estimatePlainLyrics(std::string_view text, double durationSeconds) {
    std::vector<std::string_view> pieces;
    for (const std::string_view line : UnicodeText::splitLines(text)) {
        if (const std::string_view piece = UnicodeText::trim(line); !piece.empty()) {
            pieces.push_back(piece);
        }
    }
    const double duration = std::isfinite(durationSeconds) ? durationSeconds : 0.0;
    double step = pieces.size() >= 2 ? duration / static_cast<double>(pieces.size()) : duration;
    step = std::max(step, 2.0);
    std::vector<LyricLine> lines;
    lines.reserve(pieces.size());
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        lines.push_back(
            {static_cast<std::int64_t>(j), step * static_cast<double>(j), std::string(pieces[j])});
    }
    return lines;
}

LyricsOutcome lyricsOutcomeFromBody(std::string_view body, double durationSeconds) {
    AnswerReader reader;
    if (!nlohmann::json::sax_parse(body, &reader)) {
        return noLyricsOutcome();
    }
    if (reader.synced && !reader.synced->empty()) {
        if (auto lines = LRCParser::parse(*reader.synced); !lines.empty()) {
            return {std::move(lines), LyricsNote::synced};
        }
    }
    if (reader.plain && !reader.plain->empty()) {
        if (auto lines = estimatePlainLyrics(*reader.plain, durationSeconds); !lines.empty()) {
            return {std::move(lines), LyricsNote::estimated};
        }
    }
    if (reader.instrumental) {
        return {{}, *reader.instrumental ? LyricsNote::instrumental : LyricsNote::notFound};
    }
    return noLyricsOutcome();
}

} // namespace quillmere
