#include "Quillmere/Platform/ApplicationIdentity.hpp"

#include <algorithm>
#include <utility>

namespace quillmere {

namespace {

// Identifier → a desktop-entry id or WM_CLASS it appears under. An empty name marks an
// application that has no Linux counterpart at all.
constexpr std::pair<std::string_view, std::string_view> kNames[] = {
    {"com.spotify.client", "spotify"},
    {"com.spotify.client", "com.spotify.Client"},
    {"org.videolan.vlc", "vlc"},
    {"org.videolan.vlc", "org.videolan.VLC"},
    {"com.google.Chrome", "google-chrome"},
    {"com.google.Chrome", "google-chrome-stable"},
    {"com.google.Chrome", "chromium"},
    {"com.google.Chrome", "chromium-browser"},
    {"com.google.Chrome", "org.chromium.Chromium"},
    {"org.mozilla.firefox", "firefox"},
    {"org.mozilla.firefox", "firefox-esr"},
    {"org.gnome.Rhythmbox3", "rhythmbox"},
    {"io.mpv.Mpv", "mpv"},
    {"org.atheme.audacious", "audacious"},
    {"org.kde.elisa", "elisa"},
    {"org.clementine_player.Clementine", "clementine"},
    {"org.strawberrymusicplayer.strawberry", "strawberry"},
    {"com.microsoft.VSCode", "code"},
    {"com.microsoft.VSCode", "com.visualstudio.code"},
    {"org.telegram.desktop", "telegram-desktop"},
    {"org.telegram.desktop", "telegramdesktop"},
    {"com.apple.Music", ""},
    {"com.apple.iTunes", ""},
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string ApplicationIdentity::identifierFor(std::string_view name) {
    for (const auto& [identifier, known] : kNames) {
        if (!name.empty() && (equalsIgnoringCase(name, known) || equalsIgnoringCase(name, identifier))) {
            return std::string(identifier);
        }
    }
    return std::string(name);
}

std::vector<std::string> ApplicationIdentity::candidatesFor(std::string_view bundleID) {
    std::vector<std::string> names;
    bool known = false;
    for (const auto& [identifier, name] : kNames) {
        if (equalsIgnoringCase(bundleID, identifier)) {
            known = true;
            if (!name.empty()) {
                names.emplace_back(name);
            }
        }
    }
    // Flatpak and newer packages install the desktop entry under the identifier itself, and an
    // unknown identifier is taken for a desktop-entry id.
    const bool listed = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return equalsIgnoringCase(name, bundleID);
    });
    if (!bundleID.empty() && !listed && (!known || !names.empty())) {
        names.emplace_back(bundleID);
    }
    return names;
}

} // namespace quillmere
