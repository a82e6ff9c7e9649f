#include "QuillmereCore/LyricsResponse.hpp"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

using Expected = std::vector<std::pair<double, std::string>>;

Expected summary(const std::vector<LyricLine>& lines) {
    Expected out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].id, static_cast<std::int64_t>(i));
        out.emplace_back(lines[i].timeSeconds, lines[i].text);
    }
    return out;
}

std::string numberedLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "line " + std::to_string(i) + "\n";
    }
    return text;
}

} // namespace

TEST(LyricsResponse, ChoosesSyncedThenPlainThenInstrumental) {
    struct Case {
        const char* name;
        std::string body;
        Expected lines;
        std::string note;
    };
    const std::string notFound = LyricsNote::notFound;
    const Case cases[] = {
        {"synced wins over plain",
         R"({"syncedLyrics":"[00:02.50]b\n[00:01.00]a","plainLyrics":"p","instrumental":true})",
         {{1, "a"}, {2.5, "b"}},
         LyricsNote::synced},
        {"empty synced falls back to plain",
         R"({"syncedLyrics":"","plainLyrics":"one\ntwo"})",
         {{0, "one"}, {50, "two"}},
         LyricsNote::estimated},
        {"synced of another type counts as absent",
         R"({"syncedLyrics":5,"plainLyrics":"one"})",
         {{0, "one"}},
         LyricsNote::estimated},
        {"synced without a single timed line is not usable",
         R"({"syncedLyrics":"[ar:Someone]\nno stamps","plainLyrics":"one"})",
         {{0, "one"}},
         LyricsNote::estimated},
        {"instrumental",
         R"({"syncedLyrics":"","plainLyrics":"","instrumental":true})",
         {},
         LyricsNote::instrumental},
        {"blank plain text is not usable",
         R"({"plainLyrics":" \n\t\n","instrumental":true})",
         {},
         LyricsNote::instrumental},
        {"not instrumental",
         R"({"syncedLyrics":null,"plainLyrics":null,"instrumental":false})",
         {},
         notFound},
        {"instrumental as text counts as absent", R"({"instrumental":"true"})", {}, notFound},
        {"a repeated member counts by its last value",
         R"({"syncedLyrics":"[00:01]a","syncedLyrics":null,"instrumental":true,"instrumental":[true]})",
         {},
         notFound},
        {"members of nested objects are ignored",
         R"({"x":{"syncedLyrics":"[00:01]nested","instrumental":true},"plainLyrics":"top"})",
         {{0, "top"}},
         LyricsNote::estimated},
        {"empty object", "{}", {}, notFound},
        {"array", R"([{"syncedLyrics":"[00:01]a"}])", {}, notFound},
        {"bare string", R"("[00:01]a")", {}, notFound},
        {"not JSON", "<html>Bad Gateway</html>", {}, notFound},
        {"empty body", "", {}, notFound},
        {"trailing garbage", R"({"syncedLyrics":"[00:01]a"} x)", {}, notFound},
        {"cut short", R"({"syncedLyrics":"[00:01]a")", {}, notFound},
        {"invalid UTF-8", "{\"syncedLyrics\":\"[00:01]\xFF\"}", {}, notFound},
    };
    for (const auto& c : cases) {
        const LyricsOutcome outcome = lyricsOutcomeFromBody(c.body, 100);
        EXPECT_EQ(summary(outcome.lines), c.lines) << c.name;
        EXPECT_EQ(outcome.note, c.note) << c.name;
    }
}

TEST(LyricsResponse, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    const std::string body = R"({"x":)" + std::string(500000, '[');
    EXPECT_EQ(lyricsOutcomeFromBody(body, 100), noLyricsOutcome());
}

TEST(LyricsResponse, PlainEstimateSpreadsLinesEvenly) {
    struct Case {
        const char* name;
        std::string text;
        double duration;
        Expected lines;
    };
    const Case cases[] = {
        {"one line at 0 whatever the duration", "only", 300, {{0, "only"}}},
        {"blank lines and spaces do not count",
         "  a  \n\n\t\n\xE3\x80\x80"
         "b\xE3\x80\x80\r\n\r\nc\xC2\xA0",
         30,
         {{0, "a"}, {10, "b"}, {20, "c"}}},
        {"every newline character splits",
         "a\rb\xE2\x80\xA8"
         "c\xC2\x85"
         "d",
         8,
         {{0, "a"}, {2, "b"}, {4, "c"}, {6, "d"}}},
        {"at least 2 s apart", "a\nb", 1, {{0, "a"}, {2, "b"}}},
        {"inner spaces stay", "  two  words  ", 10, {{0, "two  words"}}},
        {"nothing but blanks", " \n\t\r\n", 100, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(summary(estimatePlainLyrics(c.text, c.duration)), c.lines) << c.name;
    }

    const struct {
        int count;
        double step;
    } spreads[] = {{40, 5}, {150, 2}};
    for (const auto& s : spreads) {
        const auto lines = estimatePlainLyrics(numberedLines(s.count), 200);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(s.count));
        EXPECT_DOUBLE_EQ(lines[1].timeSeconds, s.step) << s.count;
        EXPECT_DOUBLE_EQ(lines.back().timeSeconds, s.step * (s.count - 1)) << s.count;
        EXPECT_EQ(lines.back().text, "line " + std::to_string(s.count - 1));
    }
}
