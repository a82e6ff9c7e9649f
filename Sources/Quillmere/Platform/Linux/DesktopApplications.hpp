#pragma once

#include "Quillmere/Platform/DesktopEntry.hpp"

#include <QImage>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere {

// Looks up installed applications' desktop entries and icons, and the programs our processes
// run. Plain file reading: safe on any thread, so callers run it off the main thread.
struct DesktopApplications {
    // The entry `<id>.desktop` in the first of `dirs` that has one; nothing when no directory
    // has it, it does not parse, it is Hidden, or `id` is no valid desktop-entry id.
    static std::optional<DesktopEntry> findEntry(const std::string& id,
                                                 const std::vector<std::filesystem::path>& dirs);
    // The same, with the file the entry came from.
    static std::optional<std::pair<DesktopEntry, std::filesystem::path>>
    findEntryFile(const std::string& id, const std::vector<std::filesystem::path>& dirs);

    // Programs that only start another one (shells, interpreters, env, flatpak, openers): that
    // one of them runs says nothing about which application does.
    static bool isLauncher(std::string_view program);

    // What a process runs: the file name of its executable (without " (deleted)") and its
    // command name, which the kernel cuts to 15 characters; either may be empty where closed
    // to us.
    struct ProcessPrograms {
        std::string executable;
        std::string command;
    };
    // For the process directory `processDir` (e.g. /proc/1234); nothing when it is gone or the
    // process belongs to another user.
    static std::optional<ProcessPrograms> processPrograms(const std::filesystem::path& processDir);

    // The process directories under `procRoot`, in pid order (oldest first, like a launch order).
    static std::vector<std::filesystem::path> processDirs(const std::filesystem::path& procRoot);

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

    // The XDG data directories, most personal first: $XDG_DATA_HOME (or ~/.local/share), then
    // $XDG_DATA_DIRS (or /usr/local/share:/usr/share).
    static std::vector<std::filesystem::path> dataDirs();
};

} // namespace quillmere
