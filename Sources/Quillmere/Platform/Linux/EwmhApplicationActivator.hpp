#pragma once

#include "Quillmere/Platform/ApplicationActivator.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// Brings an application forward on an X11 desktop through its window manager: the topmost of
// its client windows (`_NET_CLIENT_LIST_STACKING`, recognised by WM_CLASS or by the program
// behind `_NET_WM_PID`) is asked for with `_NET_ACTIVE_WINDOW`. An application that runs
// without a window (closed to the tray) is started again from its desktop entry, which
// single-instance applications answer by showing their window.
class EwmhApplicationActivator final : public ApplicationActivator {
public:
    struct Options {
        // The X display; nullopt takes $DISPLAY.
        std::optional<std::string> display;
        // Where desktop entries are looked up, most important first; nullopt takes the XDG ones.
        std::optional<std::vector<std::filesystem::path>> applicationDirs;
        // Where running processes are listed.
        std::filesystem::path procRoot = "/proc";
    };

    EwmhApplicationActivator();
    explicit EwmhApplicationActivator(Options options);

    // `$XDG_DATA_HOME/applications`, then `applications` under each of `$XDG_DATA_DIRS`
    // (default `/usr/local/share:/usr/share`); relative entries are ignored.
    static std::vector<std::filesystem::path> standardApplicationDirs();

    bool activate(const std::string& bundleID) override;

private:
    Options options_;
};

} // namespace quillmere
