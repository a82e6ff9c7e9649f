#pragma once

#include <QImage>
#include <functional>
#include <string>
#include <vector>

namespace quillmere {

struct RunningApplication {
    // The identifier the program's tables use ("com.spotify.client"), or its desktop-entry id.
    std::string bundleID;
    // The application's name in the user interface's language; empty when unknown.
    std::string localizedName;
    // Null when it has none.
    QImage icon;
};

// The applications that run on the desktop.
class RunningApplications {
public:
    virtual ~RunningApplications() = default;

    // The running applications whose identifier is one of `bundleIDs`, each once, in the
    // desktop's order (the order their windows were mapped, then processes without a window).
    // `done` runs on the main thread, later or right away; the work may happen elsewhere.
    virtual void list(std::vector<std::string> bundleIDs,
                      std::function<void(std::vector<RunningApplication>)> done) = 0;
};

} // namespace quillmere
