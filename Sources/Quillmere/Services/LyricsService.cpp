#include "Quillmere/Services/LyricsService.hpp"

#include "QuillmereCore/LRCParser.hpp"

#include <QUrl>
#include <cmath>

namespace quillmere {

namespace {

constexpr const char* idleNote = "播放歌曲即可显示同步歌词";
constexpr const char* demoNote = "演示逐句歌词";
constexpr const char* demoInstrumentalNote = "纯音乐";
constexpr const char* systemAudioNote = "通用系统音频流 · 暂未提供歌名元数据";
constexpr const char* loadingNote = "正在检索同步歌词...";
constexpr const char* cachedNote = "已同步歌词";
constexpr const char* cachedEmptyNote = "暂未收录同步歌词";

// The title the media monitor gives audio it cannot name; there is nothing to look up.
constexpr std::string_view systemAudioTitle = "正在播放音频";

constexpr std::string_view demoLyrics[] = {
    "[00:00.00]Midnight Glass · Orvo Ensemble\n"
    "[00:11.00]City lights dissolve in glass\n"
    "[00:22.00]Quiet streets and echoes pass\n"
    "[00:33.00]Every window holds a star\n"
    "[00:44.00]Soft reflections near and far\n"
    "[00:55.00]Hold the moment, let it shine\n"
    "[01:06.00]Silver traces, yours and mine\n"
    "[01:17.00]The night is clear, the night is slow\n"
    "[01:28.00]Midnight glass begins to glow",

    "[00:00.00]Cupertino Horizon · Spatial Acoustics\n"
    "[00:11.00]Morning rises over the hills\n"
    "[00:22.00]Sound unfolds in every space\n"
    "[00:34.00]Waves of light surround us\n"
    "[00:45.00]Follow the horizon line\n"
    "[00:56.00]Every echo finds its place\n"
    "[01:08.00]The horizon opens wide",

    "[00:00.00]Neural Pulse · M4 Studio Orchestra\n"
    "[00:13.00]A spark runs through the wires\n"
    "[00:27.00]Patterns waking one by one\n"
    "[00:41.00]Strings and circuits intertwine\n"
    "[00:54.00]Every pulse a brand new line\n"
    "[01:08.00]The orchestra of signals sings",
};

// RFC 3986 query encoding that leaves only unreserved characters bare: "&", "=" and "+" inside
// a title must not read as separators or spaces on the server.
void appendEncoded(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
}

// Nothing when the duration has no sensible whole-second form.
std::optional<std::string> durationText(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) {
        return std::nullopt;
    }
    return std::to_string(std::llround(seconds)); // halves away from zero
}

std::optional<std::string> lookupURL(const std::string& base, const MediaPlaybackSnapshot& snapshot) {
    const auto duration = durationText(snapshot.durationSeconds);
    if (!duration) {
        return std::nullopt;
    }
    std::string url = base;
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    url += "/api/get?track_name=";
    appendEncoded(url, snapshot.title);
    url += "&artist_name=";
    appendEncoded(url, snapshot.artist);
    url += "&duration=";
    url += *duration;
    if (!snapshot.album.empty()) {
        url += "&album_name=";
        appendEncoded(url, snapshot.album);
    }
    return url;
}

// Title and artist, joined so that no two different pairs give the same key.
std::string trackSignature(const MediaPlaybackSnapshot& snapshot) {
    return std::to_string(snapshot.title.size()) + ":" + snapshot.title + "|" + snapshot.artist;
}

} // namespace

LyricsService::LyricsService(HttpClient& http, std::string baseURL) : http_(http) {
    if (isLyricsBaseURL(baseURL)) {
        baseURL_ = std::move(baseURL);
    }
}

std::string_view LyricsService::demoLRC(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(std::size(demoLyrics))) {
        return {};
    }
    return demoLyrics[index];
}

void LyricsService::updateForMedia(const MediaPlaybackSnapshot& snapshot, bool lengthKnown) {
    if (!snapshot.isActive) {
        fetchTask_.cancel();
        lastSignature_.clear();
        publish({}, false, idleNote);
        return;
    }

    const std::string signature =
        snapshot.isDemoMode ? "demo:" + std::to_string(snapshot.demoTrackIndex) : trackSignature(snapshot);
    if (signature == lastSignature_) {
        // The server matches a track by its length too: a lookup that had to go with a guessed
        // length and has found nothing is made once more when the real length arrives.
        if (!(lookupGuessedLength_ && lengthKnown && lines_.empty())) {
            return;
        }
    }
    lastSignature_ = signature;
    lookupGuessedLength_ = false;
    // Whatever comes next, a lookup for the previous track is of no more use.
    fetchTask_.cancel();

    if (snapshot.isDemoMode) {
        auto lines = LRCParser::parse(demoLRC(snapshot.demoTrackIndex));
        const char* note = lines.empty() ? demoInstrumentalNote : demoNote;
        publish(std::move(lines), false, note);
    } else if (snapshot.title == systemAudioTitle) {
        publish({}, false, systemAudioNote);
    } else if (const auto* lines = cached(signature); lines != nullptr) {
        publish(*lines, false, lines->empty() ? cachedEmptyNote : cachedNote);
    } else {
        lookupGuessedLength_ = !lengthKnown;
        startLookup(snapshot, signature);
    }
}

void LyricsService::startLookup(const MediaPlaybackSnapshot& snapshot, const std::string& signature) {
    const auto url = baseURL_ ? lookupURL(*baseURL_, snapshot) : std::nullopt;
    if (!url) {
        finishLookup(signature, noLyricsOutcome());
        return;
    }
    publish({}, true, loadingNote);

    HttpRequest request;
    request.url = *url;
    request.headers = {{"User-Agent", userAgent}};
    request.bodyCap = responseBodyCap;
    request.timeoutSeconds = requestTimeoutSeconds;
    const double duration = snapshot.durationSeconds;
    // The handle lives in this object, so the answer never arrives after it is gone.
    fetchTask_ = http_.get(std::move(request), [this, signature, duration](HttpResponse response) {
        finishLookup(signature, response.isSuccess() ? lyricsOutcomeFromBody(response.body, duration)
                                                     : noLyricsOutcome());
    });
}

void LyricsService::finishLookup(const std::string& signature, LyricsOutcome outcome) {
    if (signature != lastSignature_) {
        return; // another track took over; its own lookup decides what to keep
    }
    fetchTask_ = TaskHandle{};
    // Nothing found for a guessed length says nothing about the track.
    if (!(lookupGuessedLength_ && outcome.lines.empty())) {
        keep(signature, outcome.lines);
    }
    publish(std::move(outcome.lines), false, std::move(outcome.note));
}

const std::vector<LyricLine>* LyricsService::cached(const std::string& signature) {
    const auto found = cacheIndex_.find(signature);
    if (found == cacheIndex_.end()) {
        return nullptr;
    }
    cache_.splice(cache_.begin(), cache_, found->second);
    return &found->second->lines;
}

void LyricsService::keep(const std::string& signature, const std::vector<LyricLine>& lines) {
    if (const auto found = cacheIndex_.find(signature); found != cacheIndex_.end()) {
        cacheBytes_ -= found->second->bytes;
        cache_.erase(found->second);
        cacheIndex_.erase(found);
    }
    // Counted as held: the texts and the lines around them, and the key twice (list and index).
    std::size_t bytes = 2 * signature.size() + sizeof(CacheEntry);
    for (const auto& line : lines) {
        bytes += sizeof(LyricLine) + line.text.capacity();
    }
    if (bytes > cacheByteCap) {
        return; // an answer this big would push out everything else
    }
    cache_.push_front(CacheEntry{signature, lines, bytes});
    cacheIndex_.emplace(signature, cache_.begin());
    cacheBytes_ += bytes;
    while (cacheBytes_ > cacheByteCap) {
        const CacheEntry& oldest = cache_.back();
        cacheBytes_ -= oldest.bytes;
        cacheIndex_.erase(oldest.signature);
        cache_.pop_back();
    }
}

void LyricsService::publish(std::vector<LyricLine> lines, bool loading, std::string note) {
    if (lines == lines_ && loading == loading_ && note == note_) {
        return;
    }
    lines_ = std::move(lines);
    loading_ = loading;
    note_ = std::move(note);
    if (onChanged) {
        auto callback = onChanged;
        callback();
    }
}

bool isLyricsBaseURL(std::string_view text) {
    // QUrl quietly drops or repairs some of these; a setting that needs repair is not trusted.
    for (const char c : text) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) {
            return false;
        }
    }
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    const QString scheme = url.scheme();
    return url.isValid() && !url.isRelative() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty() &&
           url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

std::string lyricsBaseURL(const DefaultsStore& defaults) {
    if (auto stored = defaults.data(lyricsBaseURLDefaultsKey); stored && isLyricsBaseURL(*stored)) {
        return std::move(*stored);
    }
    return LyricsService::defaultBaseURL;
}

} // namespace quillmere
