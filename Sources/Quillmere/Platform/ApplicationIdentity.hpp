#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// How the program's identifiers for applications ("com.spotify.client") relate to the names a
// Linux desktop knows them by: desktop-entry ids ("spotify", "org.videolan.VLC") and WM_CLASS
// values ("Spotify"). Applications without a known equivalent go by their desktop-entry id.
struct ApplicationIdentity {
    // The identifier for a desktop-entry id (the file name without ".desktop": ids such as
    // "org.telegram.desktop" end in it themselves) or either part of a WM_CLASS, matched
    // without regard to case. Unknown names are their own identifier.
    static std::string identifierFor(std::string_view desktopIdOrWmClass);

    // Desktop-entry ids and WM_CLASS names under which the application may appear; compare
    // them without regard to case. Empty for applications that
    // exist only on other systems; an unknown identifier is taken for a desktop-entry id.
    static std::vector<std::string> candidatesFor(std::string_view bundleID);
};

} // namespace quillmere
