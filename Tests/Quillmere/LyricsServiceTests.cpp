#include "../QuillmereCore/LocaleTestSupport.hpp"
#include "Quillmere/Platform/Simulated/InMemoryDefaultsStore.hpp"
#include "Quillmere/Platform/Simulated/SimulatedHttpClient.hpp"
#include "Quillmere/Services/LyricsService.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <regex>

using namespace quillmere;

namespace {

const std::string kIdle = "播放歌曲即可显示同步歌词";
const std::string kLoading = "正在检索同步歌词...";
const std::string kCached = "已同步歌词";
const std::string kCachedEmpty = "暂未收录同步歌词";
const std::string kNotFound = LyricsNote::notFound;
const std::string kSynced = LyricsNote::synced;

const std::string kSyncedBody = R"({"syncedLyrics":"[00:01.00]first\n[00:02.00]second"})";

MediaPlaybackSnapshot track(std::string title, std::string artist = "Artist", std::string album = "",
                            double duration = 200, double elapsed = 10) {
    return MediaPlaybackSnapshot::make({.isActive = true,
                                        .isPlaying = true,
                                        .title = std::move(title),
                                        .artist = std::move(artist),
                                        .album = std::move(album),
                                        .elapsedSeconds = elapsed,
                                        .durationSeconds = duration});
}

MediaPlaybackSnapshot demo(std::int64_t index) {
    return MediaPlaybackSnapshot::make({.isActive = true,
                                        .isPlaying = true,
                                        .title = "Demo",
                                        .artist = "Demo",
                                        .durationSeconds = 120,
                                        .isDemoMode = true,
                                        .demoTrackIndex = index});
}

MediaPlaybackSnapshot systemAudio() {
    return track("正在播放音频", "系统音频");
}

MediaPlaybackSnapshot nothingPlaying() {
    return MediaPlaybackSnapshot::make({.isActive = false, .title = "未在播放", .durationSeconds = 210});
}

HttpResponse ok(std::string body) {
    return {HttpFailure::none, 200, std::move(body)};
}

struct Harness {
    SimulatedHttpClient http;
    std::unique_ptr<LyricsService> service;
    int changes = 0;

    explicit Harness(std::string baseURL = LyricsService::defaultBaseURL)
        : service(std::make_unique<LyricsService>(http, std::move(baseURL))) {
        service->onChanged = [this] { ++changes; };
    }
    std::size_t requestCount() const { return http.requests().size(); }
    void expectState(const std::vector<std::string>& texts, bool loading, const std::string& note,
                     const char* where) const {
        std::vector<std::string> shown;
        for (const auto& line : service->currentLines()) {
            shown.push_back(line.text);
        }
        EXPECT_EQ(shown, texts) << where;
        EXPECT_EQ(service->isLoading(), loading) << where;
        EXPECT_EQ(service->statusNote(), note) << where;
    }
};

} // namespace

TEST(LyricsService, RequestNamesTheTrackInAnEncodedQuery) {
    struct Case {
        const char* name;
        MediaPlaybackSnapshot snapshot;
        std::string url;
        std::string base = LyricsService::defaultBaseURL;
    };
    const Case cases[] = {
        {"album last, halves round up", track("Hello", "Adele", "25", 215.5),
         "https://lrclib.net/api/get?track_name=Hello&artist_name=Adele&duration=216&album_name=25"},
        {"no album item for an empty album, below a half rounds down", track("Hello", "Adele", "", 214.49),
         "https://lrclib.net/api/get?track_name=Hello&artist_name=Adele&duration=214"},
        {"separators, plus, slash, spaces and Chinese are encoded",
         track("Rock & Roll = Life", "AC/DC + 周杰伦", "a b~c", 180),
         "https://lrclib.net/api/get?track_name=Rock%20%26%20Roll%20%3D%20Life"
         "&artist_name=AC%2FDC%20%2B%20%E5%91%A8%E6%9D%B0%E4%BC%A6&duration=180&album_name=a%20b~c"},
        {"a base with a path prefix", track("x", "y", "", 61),
         "http://127.0.0.1:8080/mirror/api/get?track_name=x&artist_name=y&duration=61",
         "http://127.0.0.1:8080/mirror/"},
    };
    for (const auto& c : cases) {
        Harness h(c.base);
        h.service->updateForMedia(c.snapshot);
        ASSERT_EQ(h.requestCount(), 1u) << c.name;
        const HttpRequest request = h.http.requests()[0];
        EXPECT_EQ(request.url, c.url) << c.name;
        EXPECT_EQ(request.headers,
                  (decltype(request.headers){{"User-Agent", "Quillmere/3.0 (macOS Liquid Glass)"}}))
            << c.name;
        EXPECT_EQ(request.bodyCap, 1u << 20) << c.name;
        EXPECT_DOUBLE_EQ(request.timeoutSeconds, 4.5) << c.name;
    }
}

TEST(LyricsService, LooksUpEachTrackOnceAndAnswersRepeatsFromTheCache) {
    Harness h;
    h.expectState({}, false, "暂无同步歌词", "before any update");

    h.service->updateForMedia(track("A"));
    h.expectState({}, true, kLoading, "looking up A");
    EXPECT_EQ(h.changes, 1);

    h.service->updateForMedia(track("A", "Artist", "", 200, 99)); // new position, same track
    auto paused = track("A");
    paused.isPlaying = false;
    h.service->updateForMedia(paused);
    EXPECT_EQ(h.requestCount(), 1u);
    EXPECT_EQ(h.changes, 1);

    ASSERT_TRUE(h.http.respond(0, ok(kSyncedBody)));
    h.expectState({"first", "second"}, false, kSynced, "A answered");
    EXPECT_EQ(h.changes, 2);

    h.service->updateForMedia(track("B"));
    ASSERT_TRUE(h.http.respond(1, {HttpFailure::none, 404, kSyncedBody}));
    h.expectState({}, false, kNotFound, "B not found");

    h.service->updateForMedia(track("A"));
    h.expectState({"first", "second"}, false, kCached, "A again");
    h.service->updateForMedia(track("B"));
    h.expectState({}, false, kCachedEmpty, "B again");
    h.service->updateForMedia(nothingPlaying());
    h.expectState({}, false, kIdle, "nothing playing");
    h.service->updateForMedia(track("A"));
    h.expectState({"first", "second"}, false, kCached, "A after a pause in playback");
    EXPECT_EQ(h.requestCount(), 2u);

    const int before = h.changes;
    h.service->updateForMedia(nothingPlaying());
    h.service->updateForMedia(nothingPlaying());
    EXPECT_EQ(h.changes, before + 1) << "an update that changes nothing is not announced";
}

TEST(LyricsService, EveryFailureFindsNothingAndIsNotAskedAgain) {
    const std::pair<const char*, HttpResponse> failures[] = {
        {"transport", {HttpFailure::transport, 0, {}}},
        {"time-out", {HttpFailure::timedOut, 0, {}}},
        {"body over the cap", {HttpFailure::bodyTooLarge, 0, {}}},
        {"refused URL", {HttpFailure::invalidURL, 0, {}}},
        {"server error with a usable body", {HttpFailure::none, 500, kSyncedBody}},
        {"not JSON", ok("<html>502</html>")},
        {"JSON array", ok("[" + kSyncedBody + "]")},
        {"not instrumental", ok(R"({"syncedLyrics":"","plainLyrics":"","instrumental":false})")},
    };
    for (const auto& [name, response] : failures) {
        Harness h;
        h.service->updateForMedia(track("A"));
        ASSERT_TRUE(h.http.respond(0, response)) << name;
        h.expectState({}, false, kNotFound, name);
        h.service->updateForMedia(track("B"));
        h.service->updateForMedia(track("A"));
        h.expectState({}, false, kCachedEmpty, name);
        EXPECT_EQ(h.requestCount(), 2u) << name;
    }

    Harness instrumental;
    instrumental.service->updateForMedia(track("A"));
    instrumental.http.respond(0, ok(R"({"syncedLyrics":"","plainLyrics":"","instrumental":true})"));
    instrumental.expectState({}, false, "纯音乐 · 无歌词", "instrumental");

    Harness plain;
    plain.service->updateForMedia(track("A", "Artist", "", 90));
    plain.http.respond(0, ok(R"({"syncedLyrics":"","plainLyrics":"one\n\ntwo\nthree"})"));
    plain.expectState({"one", "two", "three"}, false, "纯文本估算歌词", "plain");
    EXPECT_DOUBLE_EQ(plain.service->currentLines()[2].timeSeconds, 60);
}

TEST(LyricsService, AnotherSnapshotMidLookupCancelsItAndDropsItsAnswer) {
    const std::pair<const char*, MediaPlaybackSnapshot> interruptions[] = {
        {"another track", track("B")},
        {"another artist", track("A", "Someone else")},
        {"a demo track", demo(0)},
        {"system audio", systemAudio()},
        {"nothing playing", nothingPlaying()},
    };
    for (const auto& [name, interruption] : interruptions) {
        Harness h;
        h.service->updateForMedia(track("A"));
        h.service->updateForMedia(interruption);
        EXPECT_FALSE(h.http.isWaiting(0)) << name;
        EXPECT_FALSE(h.http.respond(0, ok(kSyncedBody))) << name;
        EXPECT_NE(h.service->statusNote(), kSynced) << name;

        h.service->updateForMedia(track("A"));
        EXPECT_EQ(h.http.requests().back().url, h.http.requests()[0].url) << name << ": A was not cached";
        EXPECT_TRUE(h.http.isWaiting(h.requestCount() - 1)) << name;
    }

    Harness gone;
    gone.service->updateForMedia(track("A"));
    gone.service.reset();
    EXPECT_FALSE(gone.http.isWaiting(0)) << "a service that is gone takes no answer";
}

TEST(LyricsService, ALookupWithAGuessedLengthIsMadeAgainWithTheRealOne) {
    Harness h;
    // The player gave no length yet: the media monitor's 200 s is a guess.
    h.service->updateForMedia(track("Late", "Artist", "", 200), false);
    h.service->updateForMedia(track("Late", "Artist", "", 203), false); // the guess grows: no new lookup
    ASSERT_EQ(h.requestCount(), 1u);
    EXPECT_NE(h.http.requests()[0].url.find("duration=200"), std::string::npos);
    h.http.respond(0, {HttpFailure::none, 404, "{}"});
    h.expectState({}, false, kNotFound, "nothing at the guessed length");

    h.service->updateForMedia(track("Late", "Artist", "", 215));
    ASSERT_EQ(h.requestCount(), 2u) << "the real length arrived";
    EXPECT_NE(h.http.requests()[1].url.find("duration=215"), std::string::npos);
    h.http.respond(1, ok(kSyncedBody));
    h.expectState({"first", "second"}, false, kSynced, "found at the real length");
    h.service->updateForMedia(track("Late", "Artist", "", 216));
    EXPECT_EQ(h.requestCount(), 2u) << "lines found: no more lookups";

    // A guessed-length miss is not remembered: met again, the track is looked up again.
    h.service->updateForMedia(track("Other", "Artist", "", 200), false);
    h.http.respond(2, {HttpFailure::none, 404, "{}"});
    h.service->updateForMedia(track("Third"));
    h.service->updateForMedia(track("Other", "Artist", "", 180));
    EXPECT_EQ(h.requestCount(), 5u);
    h.expectState({}, true, kLoading, "no miss was cached for the guess");
}

TEST(LyricsService, DemoLyricsKeepTheirTimesUnderACommaDecimalLocale) {
    QUILLMERE_COMMA_DECIMAL_LOCALE(german);
    Harness h;
    h.service->updateForMedia(demo(1));
    ASSERT_EQ(h.service->currentLines().size(), 7u);
    EXPECT_DOUBLE_EQ(h.service->currentLines().back().timeSeconds, 68);
    EXPECT_EQ(h.service->statusNote(), "演示逐句歌词");
}

TEST(LyricsService, TitleAndArtistTogetherIdentifyATrack) {
    Harness h;
    h.service->updateForMedia(track("a|b", "c"));
    h.http.respond(0, ok(kSyncedBody));
    h.service->updateForMedia(track("a", "b|c"));
    EXPECT_EQ(h.requestCount(), 2u);
    h.expectState({}, true, kLoading, "a different pair with the same joined text");

    // The album is no part of it: players often announce it a moment after the title.
    h.service->updateForMedia(track("a|b", "c", "Album"));
    EXPECT_EQ(h.requestCount(), 2u);
    h.expectState({"first", "second"}, false, kCached, "the first pair, now with an album");
}

TEST(LyricsService, DemoAndSystemAudioNeverAskTheServer) {
    struct Case {
        std::int64_t index;
        std::size_t lines;
        double lastTime;
        std::string firstLine;
    };
    const Case cases[] = {
        {0, 9, 88, "Midnight Glass · Orvo Ensemble"},
        {1, 7, 68, "Cupertino Horizon · Spatial Acoustics"},
        {2, 6, 68, "Neural Pulse · M4 Studio Orchestra"},
    };
    const std::regex lineForm(R"(\[\d\d:\d\d\.\d\d\]\S.*)");
    Harness h;
    for (const auto& c : cases) {
        h.service->updateForMedia(demo(c.index));
        const auto& lines = h.service->currentLines();
        ASSERT_EQ(lines.size(), c.lines) << c.index;
        EXPECT_EQ(lines.front().text, c.firstLine);
        EXPECT_EQ(lines.front().timeSeconds, 0);
        EXPECT_DOUBLE_EQ(lines.back().timeSeconds, c.lastTime);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_GT(lines[i].timeSeconds, lines[i - 1].timeSeconds) << c.index << " line " << i;
        }
        EXPECT_EQ(h.service->statusNote(), "演示逐句歌词");

        const std::string text(LyricsService::demoLRC(c.index));
        EXPECT_NE(text.back(), '\n');
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos || start < text.size();) {
            end = end == std::string::npos ? text.size() : end;
            EXPECT_TRUE(std::regex_match(text.substr(start, end - start), lineForm))
                << text.substr(start, end - start);
            start = end + 1;
        }
    }

    h.service->updateForMedia(demo(7));
    h.expectState({}, false, "纯音乐", "unknown demo index");
    h.service->updateForMedia(systemAudio());
    h.expectState({}, false, "通用系统音频流 · 暂未提供歌名元数据", "system audio");
    EXPECT_EQ(h.requestCount(), 0u);
}

TEST(LyricsService, BaseURLSettingAcceptsOnlyAbsoluteHttpURLs) {
    const std::string fallback = LyricsService::defaultBaseURL;
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, fallback},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"https://lyrics.example.org/mirror/", "https://lyrics.example.org/mirror/"},
        {"", fallback},
        {"lrclib.net", fallback},
        {"/api", fallback},
        {"file:///etc/passwd", fallback},
        {"ftp://lrclib.net", fallback},
        {"javascript:alert(1)", fallback},
        {"https://", fallback},
        {"https://user:secret@lrclib.net", fallback},
        {"https://lrclib.net/?x=1", fallback},
        {"https://lrclib.net/#top", fallback},
        {" https://lrclib.net", fallback},
        {"https://lrc lib.net", fallback},
        {"https://lrclib.net\n", fallback},
    };
    for (const auto& [stored, expected] : cases) {
        InMemoryDefaultsStore defaults;
        if (stored) {
            defaults.setData(lyricsBaseURLDefaultsKey, *stored);
        }
        EXPECT_EQ(lyricsBaseURL(defaults), expected) << stored.value_or("(none)");
    }

    Harness refused("file:///etc/passwd");
    refused.service->updateForMedia(track("A"));
    refused.expectState({}, false, kNotFound, "a base that is not http(s)");
    EXPECT_EQ(refused.requestCount(), 0u);
    refused.service->updateForMedia(track("B"));
    refused.service->updateForMedia(track("A"));
    refused.expectState({}, false, kCachedEmpty, "asked again");
}

TEST(LyricsService, KeptAnswersStayWithinTheirSizeDroppingTheLeastRecentlyPlayed) {
    // Nearly a megabyte of lines per answer, as a hostile or broken server may send.
    std::string lrc;
    for (int i = 0; i < 9000; ++i) {
        const int centis = i * 2;
        // Appended piece by piece: GCC 12 at -O3 warns falsely about "literal" + std::string.
        const auto two = [&lrc](int n) {
            if (n < 10) {
                lrc += '0';
            }
            lrc += std::to_string(n);
        };
        lrc += '[';
        two(centis / 6000);
        lrc += ':';
        two(centis / 100 % 60);
        lrc += '.';
        two(centis % 100);
        lrc += ']';
        lrc.append(90, 'x');
        lrc += "\\n";
    }
    std::string big = R"({"syncedLyrics":")";
    big += lrc;
    big += R"("})";
    ASSERT_LT(big.size(), LyricsService::responseBodyCap);

    Harness h;
    std::size_t answered = 0;
    const auto play = [&](const std::string& title) {
        h.service->updateForMedia(track(title));
        if (h.requestCount() > answered) {
            ASSERT_TRUE(h.http.respond(answered++, ok(big)));
        }
        EXPECT_EQ(h.service->currentLines().size(), 9000u) << title;
        EXPECT_LE(h.service->cachedBytes(), LyricsService::cacheByteCap) << title;
    };
    for (const char* title : {"T0", "T1", "T2"}) {
        play(title);
    }
    ASSERT_EQ(answered, 3u) << "three such answers fit";
    play("T0"); // played again: now the most recent
    play("T3");
    EXPECT_EQ(answered, 4u);
    play("T0");
    EXPECT_EQ(answered, 4u) << "the least recently played went first, not the oldest answer";
    for (int i = 4; i < 8; ++i) {
        std::string title = "T";
        title += std::to_string(i);
        play(title);
    }
    EXPECT_EQ(answered, 8u);
    play("T7");
    EXPECT_EQ(answered, 8u) << "the last one is kept";
    play("T1");
    EXPECT_EQ(answered, 9u) << "an early one was dropped and is asked again";
}
