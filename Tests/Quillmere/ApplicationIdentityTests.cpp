#include "Quillmere/Platform/ApplicationIdentity.hpp"

#include <algorithm>
#include <gtest/gtest.h>

using namespace quillmere;
using Names = std::vector<std::string>;

TEST(ApplicationIdentity, DesktopIdsAndWindowClassesMapToTheProgramsIdentifiers) {
    const std::pair<std::string, std::string> cases[] = {
        {"spotify", "com.spotify.client"},
        {"Spotify", "com.spotify.client"},
        {"com.spotify.Client", "com.spotify.client"},
        {"vlc", "org.videolan.vlc"},
        {"org.videolan.VLC", "org.videolan.vlc"},
        {"chromium", "com.google.Chrome"},
        {"Chromium-browser", "com.google.Chrome"},
        {"Google-chrome", "com.google.Chrome"},
        {"firefox-esr", "org.mozilla.firefox"},
        {"org.mozilla.firefox", "org.mozilla.firefox"},
        {"Rhythmbox", "org.gnome.Rhythmbox3"},
        {"org.gnome.Rhythmbox3", "org.gnome.Rhythmbox3"},
        {"mpv", "io.mpv.Mpv"},
        {"audacious", "org.atheme.audacious"},
        {"elisa", "org.kde.elisa"},
        {"clementine", "org.clementine_player.Clementine"},
        {"strawberry", "org.strawberrymusicplayer.strawberry"},
        {"Code", "com.microsoft.VSCode"},
        {"TelegramDesktop", "org.telegram.desktop"},
        {"org.telegram.desktop", "org.telegram.desktop"},
        // Unknown names are their own identifier, as written.
        {"org.gnome.Nautilus", "org.gnome.Nautilus"},
        {"Navigator", "Navigator"},
        {"vlc-helper", "vlc-helper"},
        {"", ""},
    };
    for (const auto& [name, identifier] : cases) {
        EXPECT_EQ(ApplicationIdentity::identifierFor(name), identifier) << name;
    }
}

TEST(ApplicationIdentity, CandidatesLeadBackToTheirIdentifier) {
    const std::pair<std::string, Names> cases[] = {
        {"com.spotify.client", {"spotify"}},
        {"COM.SPOTIFY.CLIENT", {"spotify"}},
        {"org.videolan.vlc", {"vlc", "org.videolan.VLC"}},
        {"com.google.Chrome", {"google-chrome", "chromium", "chromium-browser", "com.google.Chrome"}},
        {"org.mozilla.firefox", {"firefox", "firefox-esr", "org.mozilla.firefox"}},
        {"org.gnome.Rhythmbox3", {"rhythmbox", "org.gnome.Rhythmbox3"}},
        {"com.microsoft.VSCode", {"code"}},
        {"org.telegram.desktop", {"telegram-desktop", "org.telegram.desktop"}},
    };
    for (const auto& [identifier, required] : cases) {
        const auto candidates = ApplicationIdentity::candidatesFor(identifier);
        for (const auto& name : required) {
            EXPECT_NE(std::find(candidates.begin(), candidates.end(), name), candidates.end())
                << identifier << " lacks " << name;
        }
        for (const auto& candidate : candidates) {
            EXPECT_EQ(ApplicationIdentity::identifierFor(candidate),
                      ApplicationIdentity::identifierFor(identifier))
                << candidate;
        }
    }
}

TEST(ApplicationIdentity, UnknownAndForeignApplications) {
    EXPECT_EQ(ApplicationIdentity::candidatesFor("org.gnome.Nautilus"), Names{"org.gnome.Nautilus"});
    EXPECT_EQ(ApplicationIdentity::candidatesFor(""), Names{});
    // Players that exist only on another system have nothing to look for here.
    EXPECT_EQ(ApplicationIdentity::candidatesFor("com.apple.Music"), Names{});
    EXPECT_EQ(ApplicationIdentity::identifierFor("com.apple.Music"), "com.apple.Music");
}
