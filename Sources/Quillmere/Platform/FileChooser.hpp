#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quillmere {

// The desktop's dialog for picking files to keep on the shelf.
class FileChooser {
public:
    virtual ~FileChooser() = default;

    // Lets the user pick any number of files and folders; the confirm button reads
    // `acceptLabel`. `chosen` runs once on the main thread with the picks as file URLs in the
    // dialog's order, and never when the user cancels. Returns at once; while a dialog is
    // already up it is brought forward instead of opening a second one.
    virtual void chooseFiles(const std::string& acceptLabel,
                             std::function<void(std::vector<std::string> fileURLs)> chosen) = 0;
};

} // namespace quillmere
