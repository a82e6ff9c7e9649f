#pragma once

#include "Quillmere/Platform/DefaultsStore.hpp"
#include "Quillmere/Platform/HttpClient.hpp"
#include "QuillmereCore/IslandModels.hpp"
#include "QuillmereCore/LyricsResponse.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// The timed lyric lines of the track that plays, with a short note for the media page. Real
// tracks are looked up once per title and artist on an LRCLIB server, and the answers are kept
// for the run up to a size, the least recently played dropped first; demo tracks use the texts
// shipped here. Main thread only.
class LyricsService {
public:
    static constexpr const char* defaultBaseURL = "https://lrclib.net";
    static constexpr const char* userAgent = "Quillmere/3.0 (macOS Liquid Glass)";
    static constexpr double requestTimeoutSeconds = 4.5;
    // Real answers are a few kilobytes; anything near this is not lyrics.
    static constexpr std::size_t responseBodyCap = std::size_t{1} << 20;
    // What the kept answers may take together: hundreds of real tracks, a few hostile ones.
    static constexpr std::size_t cacheByteCap = std::size_t{4} << 20;

    // `baseURL` is the server's scheme, host and optional path prefix. When it is not an
    // absolute http(s) URL no request is ever made and every lookup finds nothing.
    explicit LyricsService(HttpClient& http, std::string baseURL = defaultBaseURL);
    LyricsService(const LyricsService&) = delete;
    LyricsService& operator=(const LyricsService&) = delete;

    // Brings lines and note up to date for the snapshot; may start a lookup and cancels any
    // lookup for another track. The same track again (new position, pause, cover) does nothing,
    // except once: when its lookup went with a guessed length (`lengthKnown` false) and found
    // nothing, the snapshot that brings the real length makes it again.
    void updateForMedia(const MediaPlaybackSnapshot& snapshot, bool lengthKnown = true);

    const std::vector<LyricLine>& currentLines() const { return lines_; }
    bool isLoading() const { return loading_; }
    const std::string& statusNote() const { return note_; }

    // Runs after lines, loading or note changed, also when a lookup ends later on its own.
    std::function<void()> onChanged;

    // The timed lyrics shipped for demo track `index`; empty for an unknown index.
    static std::string_view demoLRC(std::int64_t index);

    // What the kept answers take now, as counted against cacheByteCap.
    std::size_t cachedBytes() const { return cacheBytes_; }

private:
    void publish(std::vector<LyricLine> lines, bool loading, std::string note);
    void startLookup(const MediaPlaybackSnapshot& snapshot, const std::string& signature);
    void finishLookup(const std::string& signature, LyricsOutcome outcome);
    const std::vector<LyricLine>* cached(const std::string& signature);
    void keep(const std::string& signature, const std::vector<LyricLine>& lines);

    struct CacheEntry {
        std::string signature;
        std::vector<LyricLine> lines;
        std::size_t bytes = 0;
    };

    HttpClient& http_;
    std::optional<std::string> baseURL_;

    std::vector<LyricLine> lines_;
    bool loading_ = false;
    std::string note_ = "暂无同步歌词";

    // Most recently played first.
    std::list<CacheEntry> cache_;
    std::map<std::string, std::list<CacheEntry>::iterator, std::less<>> cacheIndex_;
    std::size_t cacheBytes_ = 0;
    TaskHandle fetchTask_;
    std::string lastSignature_;
    // The current track's lookup asked with a guessed length (the player gave none).
    bool lookupGuessedLength_ = false;
};

inline constexpr const char* lyricsBaseURLDefaultsKey = "com.varnholt.quillmere.lyrics.baseURL";

// Whether the text can serve as the lyrics server's base: an absolute http or https URL with a
// host and neither credentials, query nor fragment.
bool isLyricsBaseURL(std::string_view text);

// The base the user stored under lyricsBaseURLDefaultsKey when it qualifies, else the default.
std::string lyricsBaseURL(const DefaultsStore& defaults);

} // namespace quillmere
