// The media monitor's side that follows the desktop's media players: which player to follow,
// its notifications, and the enrichment of a new track with position, cover and colours.

#include "Quillmere/Platform/ApplicationIdentity.hpp"
#include "Quillmere/Services/MediaMonitorService.hpp"

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

constexpr std::string_view kBusPrefix = "org.mpris.MediaPlayer2.";
// Longer texts from a player are cut (at a character boundary): the island shows far less.
constexpr std::size_t kMaxTextBytes = 1024;
// A cover URL longer than this is not followed.
constexpr std::size_t kMaxURLBytes = 8192;
constexpr std::string_view kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

std::string limited(std::string text, std::size_t maxBytes = kMaxTextBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end; // never cut inside a UTF-8 sequence
    }
    text.resize(end);
    return text;
}

std::optional<std::string> textOf(const MediaValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return limited(*text);
    }
    return std::nullopt;
}

// xesam:artist is a list; some players send one text instead.
std::optional<std::string> artistOf(const MediaValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return limited(*text);
    }
    if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
        std::string joined;
        for (const auto& name : *list) {
            if (name.empty()) {
                continue;
            }
            if (!joined.empty()) {
                joined += ", ";
            }
            joined += name;
            if (joined.size() > kMaxTextBytes) {
                break;
            }
        }
        return limited(std::move(joined));
    }
    return std::nullopt;
}

// Any integer or floating kind counts: players send Position as `i` as well as `x`, and
// mpris:length as `t`, `u` or `d` as well as `x`.
std::optional<double> numberOf(const MediaValue& value) {
    if (const auto* v = std::get_if<std::int64_t>(&value)) {
        return static_cast<double>(*v);
    }
    if (const auto* v = std::get_if<std::uint64_t>(&value)) {
        return static_cast<double>(*v);
    }
    if (const auto* v = std::get_if<double>(&value); v != nullptr && std::isfinite(*v)) {
        return *v;
    }
    return std::nullopt;
}

std::optional<double> secondsOf(const MediaValue& value) {
    const auto microseconds = numberOf(value);
    return microseconds ? std::optional<double>(*microseconds / 1e6) : std::nullopt;
}

bool isObjectPath(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.size() > 4096) {
        return false;
    }
    if (path == "/") {
        return true;
    }
    bool elementStart = true;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '/') {
            if (elementStart) {
                return false; // empty element
            }
            elementStart = true;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
            elementStart = false;
        } else {
            return false;
        }
    }
    return !elementStart;
}

std::optional<std::string> trackIDOf(const MediaValue& value) {
    std::string path;
    if (const auto* objectPath = std::get_if<MediaObjectPath>(&value)) {
        path = objectPath->path;
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        path = *text; // sent as a string by some players
    }
    if (!isObjectPath(path) || path == kNoTrack) {
        return std::nullopt;
    }
    return path;
}

// The name a player goes by when it gives no desktop entry: its bus name without the MPRIS
// prefix and without an ".instance…" suffix ("org.mpris.MediaPlayer2.chromium.instance42").
std::string nameFromBus(const std::string& player) {
    std::string name = player.rfind(kBusPrefix, 0) == 0 ? player.substr(kBusPrefix.size()) : player;
    if (const auto instance = name.find(".instance"); instance != std::string::npos && instance > 0) {
        name.resize(instance);
    }
    return name;
}

} // namespace

MediaPlayerNotification MediaMonitorService::notificationFor(const std::string& player,
                                                             const MediaPlayerProperties& properties) {
    MediaPlayerNotification n;
    n.player = player;
    const std::string desktopEntry = limited(properties.desktopEntry, 255);
    const std::string applicationName =
        desktopEntry.empty() ? limited(nameFromBus(player), 255) : desktopEntry;
    n.bundleID = ApplicationIdentity::identifierFor(applicationName);
    const auto& rows = knownMediaBundles();
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.bundleID == n.bundleID; });
    const std::string identity = limited(properties.identity);
    if (row != rows.end()) {
        n.titleFallback = row->displayName;
        n.newTrackPrimary = row->primary;
        n.newTrackSecondary = row->secondary;
    } else {
        n.titleFallback = identity.empty() ? applicationName : identity;
        n.newTrackPrimary = MediaPlaybackSnapshot::idle().accentColor;
        n.newTrackSecondary = MediaPlaybackSnapshot::idle().secondaryColor;
    }
    n.sourceAppName = n.titleFallback;
    n.audioQualityBadge = n.bundleID == "com.apple.Music" ? "LOSSLESS" : "STEREO";
    n.icon = properties.icon;

    const auto value = [&](const char* key) {
        const auto it = properties.metadata.find(key);
        return it == properties.metadata.end() ? MediaValue{} : it->second;
    };
    n.name = textOf(value("xesam:title"));
    n.artist = artistOf(value("xesam:artist"));
    n.album = textOf(value("xesam:album"));
    n.state = textOf(properties.playbackStatus);
    n.durationSeconds = secondsOf(value("mpris:length"));
    n.positionSeconds = secondsOf(properties.position);
    const MediaValue artURL = value("mpris:artUrl");
    if (const auto* url = std::get_if<std::string>(&artURL); url != nullptr && url->size() <= kMaxURLBytes) {
        n.artURL = *url;
    }
    n.trackID = trackIDOf(value("mpris:trackid"));
    return n;
}

// MARK: - Following

void MediaMonitorService::playerAppearedOrChanged(const std::string& player) {
    lastChange_[player] = ++changeSequence_;
    const std::string selected = selectPlayer();
    if (selected.empty()) {
        return;
    }
    if (selected == player || selected != followed_) {
        followed_ = selected;
        deliverNotificationOf(selected);
    }
}

void MediaMonitorService::playerVanished(const std::string& player) {
    lastChange_.erase(player);
    const auto known = lastNotification_.find(player);
    std::optional<MediaPlayerNotification> last;
    if (known != lastNotification_.end()) {
        last = std::move(known->second);
        lastNotification_.erase(known);
    }
    if (player != followed_) {
        return;
    }
    followed_.clear();
    // A player that is gone counts as stopped.
    MediaPlayerNotification stopped = last ? std::move(*last) : notificationFor(player, {});
    stopped.state = "stopped";
    handlePlayerNotification(stopped);
    if (const std::string selected = selectPlayer(); !selected.empty()) {
        followed_ = selected;
        deliverNotificationOf(selected);
    }
}

// The player that plays, most recently changed first; when none plays, the most recently
// changed one.
std::string MediaMonitorService::selectPlayer() const {
    std::string best;
    bool bestPlays = false;
    std::uint64_t bestChange = 0;
    for (const auto& [player, change] : lastChange_) {
        const MediaPlayerProperties* properties = platform_.players.properties(player);
        if (properties == nullptr) {
            continue;
        }
        const auto* status = std::get_if<std::string>(&properties->playbackStatus);
        const bool plays = status != nullptr && QString::fromStdString(*status).toLower() == "playing";
        if (best.empty() || (plays && !bestPlays) || (plays == bestPlays && change > bestChange)) {
            best = player;
            bestPlays = plays;
            bestChange = change;
        }
    }
    return best;
}

void MediaMonitorService::deliverNotificationOf(const std::string& player) {
    const MediaPlayerProperties* properties = platform_.players.properties(player);
    if (properties == nullptr) {
        return;
    }
    MediaPlayerNotification notification = notificationFor(player, *properties);
    lastNotification_[player] = notification;
    handlePlayerNotification(notification);
}

std::string MediaMonitorService::commandTarget() const {
    if (followed_.empty() || platform_.players.properties(followed_) == nullptr) {
        return "";
    }
    const auto known = lastNotification_.find(followed_);
    // While the island shows another source (system audio of another application), the
    // player is not what the user means.
    if (snapshot_.isActive && known != lastNotification_.end() &&
        snapshot_.sourceBundleID != known->second.bundleID) {
        return "";
    }
    return followed_;
}

// MARK: - Notifications

void MediaMonitorService::handlePlayerNotification(const MediaPlayerNotification& n) {
    const std::string state = QString::fromStdString(n.state.value_or("")).toLower().toStdString();
    if (state == "stopped") {
        if (snapshot_.isDemoMode) {
            return;
        }
        playbackTickTask_.cancel();
        enrichment_.reset();
        enrichedArtURL_.clear();
        lastSneakPeekSignature_ = "";
        publish(MediaPlaybackSnapshot::idle(), QImage(), false);
        return;
    }
    realMetadataTimestamp_ = platform_.scheduler.now();

    const double elapsed = std::max(n.positionSeconds.value_or(0.0), 0.0);
    const double duration = std::max(n.durationSeconds.value_or(200.0), 1.0);
    const bool playing = state == "playing";
    const std::string title = n.name && !n.name->empty() ? *n.name : n.titleFallback;
    const std::string artist = n.artist && !n.artist->empty() ? *n.artist : "正在播放";
    const std::string album = n.album.value_or("");

    const std::string signature = n.bundleID + ":" + title + ":" + artist;
    const bool sameTrack = signature == lastSneakPeekSignature_;
    QImage cover = n.icon;
    IslandRGBColor primary = n.newTrackPrimary;
    IslandRGBColor secondary = n.newTrackSecondary;
    if (sameTrack) {
        if (!artworkImage_.isNull()) {
            cover = artworkImage_;
        }
        primary = snapshot_.accentColor;
        secondary = snapshot_.secondaryColor;
    }
    const MediaPlaybackSnapshot next = MediaPlaybackSnapshot::make({
        .isActive = true,
        .isPlaying = playing,
        .title = title,
        .artist = artist,
        .album = album,
        .progress = std::nullopt,
        .elapsedSeconds = elapsed,
        .durationSeconds = duration,
        .audioQualityBadge = n.audioQualityBadge,
        .accentColor = primary,
        .secondaryColor = secondary,
        .sourceAppName = n.sourceAppName,
        .sourceBundleID = n.bundleID,
        .isDemoMode = false,
        .demoTrackIndex = 0,
    });
    publish(next, cover, playing && !sameTrack);
    if (playing) {
        ensurePlaybackTickerRunning();
    } else {
        playbackTickTask_.cancel();
    }
    if (!sameTrack) {
        enrichedArtURL_.clear();
    }
    // A new track is enriched; so is the same track when its cover URL arrives or changes
    // later (players often send the cover in a second announcement).
    const bool coverChanged = !n.artURL.empty() && n.artURL != enrichedArtURL_;
    if ((!sameTrack || coverChanged) && platform_.players.properties(n.player) != nullptr) {
        enrichTrackArtworkAndPosition(n, signature);
    }
}

// MARK: - Enrichment

struct MediaMonitorService::Enrichment {
    std::string player;
    std::string signature;
    std::optional<double> position;
    LoadedArtwork artwork;
    TaskHandle artworkTask;
};

// The cover first, then the position: asked for last, the position is still fresh when the
// result is applied, however long the download took.
void MediaMonitorService::enrichTrackArtworkAndPosition(const MediaPlayerNotification& n,
                                                        const std::string& signature) {
    auto enrichment = std::make_shared<Enrichment>();
    enrichment->player = n.player;
    enrichment->signature = signature;
    enrichment_ = enrichment; // drops (and so cancels) the previous one
    enrichedArtURL_ = n.artURL;
    if (n.artURL.empty()) {
        askEnrichmentPosition(enrichment);
        return;
    }
    const std::weak_ptr<MediaMonitorService*> weakSelf = self_;
    const std::weak_ptr<Enrichment> weak = enrichment;
    enrichment->artworkTask = platform_.artwork.load(n.artURL, [weakSelf, weak](LoadedArtwork artwork) {
        const auto self = weakSelf.lock();
        const auto job = weak.lock();
        if (self && *self != nullptr && job && job == (*self)->enrichment_) {
            job->artwork = std::move(artwork);
            (*self)->askEnrichmentPosition(job);
        }
    });
}

void MediaMonitorService::askEnrichmentPosition(const std::shared_ptr<Enrichment>& enrichment) {
    const std::weak_ptr<MediaMonitorService*> weakSelf = self_;
    const std::weak_ptr<Enrichment> weak = enrichment;
    platform_.players.fetchPosition(enrichment->player, [weakSelf, weak](MediaValue value) {
        const auto self = weakSelf.lock();
        const auto job = weak.lock();
        if (self && *self != nullptr && job && job == (*self)->enrichment_) {
            job->position = secondsOf(value);
            (*self)->finishEnrichment(job);
        }
    });
}

void MediaMonitorService::finishEnrichment(const std::shared_ptr<Enrichment>& enrichment) {
    if (enrichment != enrichment_) {
        return;
    }
    enrichment_.reset();
    // The track changed meanwhile: the result belongs to another one.
    if (enrichment->signature != lastSneakPeekSignature_) {
        return;
    }
    MediaPlaybackSnapshot next = snapshot_;
    bool positionChanged = false;
    if (const auto position = enrichment->position;
        position && *position >= 0 && *position <= next.durationSeconds) {
        next.elapsedSeconds = *position;
        next.progress = std::min(*position / next.durationSeconds, 1.0);
        positionChanged = true;
    }
    const bool newImage = enrichment->artwork.colors.has_value() && !enrichment->artwork.image.isNull();
    if (newImage) {
        next.accentColor = enrichment->artwork.colors->primary;
        next.secondaryColor = enrichment->artwork.colors->secondary;
    }
    if (!newImage && !positionChanged) {
        return;
    }
    publish(next, newImage ? enrichment->artwork.image : artworkImage_, false);
}

} // namespace quillmere
