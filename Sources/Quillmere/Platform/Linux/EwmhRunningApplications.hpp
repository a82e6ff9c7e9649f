#pragma once

#include "Quillmere/Platform/RunningApplications.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// The running applications of an X11 desktop: first those with client windows
// (`_NET_CLIENT_LIST`, recognised by WM_CLASS or by the program behind `_NET_WM_PID`), then
// those only seen as processes of this user under /proc, recognised by the programs their
// desktop entries start. Names and icons come from the desktop entries (Name[zh_CN]).
class EwmhRunningApplications final : public RunningApplications {
public:
    struct Options {
        // The X display; nullopt takes $DISPLAY.
        std::optional<std::string> display;
        // Where desktop entries are looked up; nullopt takes the XDG ones.
        std::optional<std::vector<std::filesystem::path>> applicationDirs;
        std::filesystem::path procRoot = "/proc";
        // The icon theme; nullopt takes the desktop's.
        std::optional<std::string> iconTheme;
        int iconSize = 256;
        // The locale of the names handed out.
        std::string locale = "zh_CN";
    };

    EwmhRunningApplications();
    explicit EwmhRunningApplications(Options options);

    // Scans on Qt's thread pool.
    void list(std::vector<std::string> bundleIDs,
              std::function<void(std::vector<RunningApplication>)> done) override;

    // The scan itself, synchronously; any thread. `options` must have every optional filled
    // (the constructor does that).
    static std::vector<RunningApplication> scan(const Options& options,
                                                const std::vector<std::string>& bundleIDs);

private:
    Options options_;
};

} // namespace quillmere
