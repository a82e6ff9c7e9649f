#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quillmere {

// What the desktop does with a file or a text for the shelf: show it in the file manager and
// send it to another device.
class FileActions {
public:
    virtual ~FileActions() = default;

    // Shows this local file selected in the file manager, or failing that opens its folder.
    // Fire and forget.
    virtual void reveal(const std::string& path) = 0;

    struct SharePayload {
        enum class Kind { file, text };
        Kind kind = Kind::file;
        std::string value; // a file URL, or the text
    };
    // A device that can receive a share now, and the name its owner knows it by.
    struct ShareTarget {
        std::string id;
        std::string name;
        bool operator==(const ShareTarget&) const = default;
    };
    // The devices that can receive a share now, in the order to offer them. `done` runs once
    // on the main thread; empty when there are none or no way to share.
    virtual void shareTargets(std::function<void(std::vector<ShareTarget>)> done) = 0;
    // Hands the payload to that device. `done` runs once on the main thread, true only when
    // it took it.
    virtual void share(const SharePayload& payload, const std::string& targetId,
                       std::function<void(bool taken)> done) = 0;
};

} // namespace quillmere
