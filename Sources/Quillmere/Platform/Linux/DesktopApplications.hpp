#pragma once

#include "Quillmere/Platform/DesktopEntry.hpp"

#include <QImage>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// Looks up installed applications' desktop entries and icons. Plain file reading: safe on
// any thread, so callers run it off the main thread.
struct DesktopApplications {
    // The entry `<id>.desktop` in the first of `dirs` that has one; nothing when no directory
    // has it, it does not parse, it is Hidden, or `id` is no valid desktop-entry id.
    static std::optional<DesktopEntry> findEntry(const std::string& id,
                                                 const std::vector<std::filesystem::path>& dirs);

    // The picture for an Icon value: an absolute file, or a name looked up in the icon theme
    // `theme` (and what it inherits), then "hicolor", then the pixmaps directories; the size
    // nearest `size` at or above it is preferred and larger pictures are scaled down to it.
    // Null when nothing loads.
    static QImage loadIcon(const std::string& icon, int size, const std::string& theme);

    // The icon of the application with desktop-entry id `id`: its entry's Icon value, or the
    // id itself as an icon name when it has no entry.
    static QImage applicationIcon(const std::string& id, const std::vector<std::filesystem::path>& dirs,
                                  int size, const std::string& theme);

    // The icon theme the desktop uses, as Qt knows it; empty without a GUI application.
    // Main thread only.
    static std::string currentIconTheme();
};

} // namespace quillmere
