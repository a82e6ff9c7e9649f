#pragma once

#include <string>

namespace quillmere {

// Brings a running application to the front, given the identifier the program's tables use for
// it (for example "com.spotify.client", or a desktop-entry id where no such name exists).
class ApplicationActivator {
public:
    virtual ~ApplicationActivator() = default;

    // True when a running instance was found and asked to come to the front. An application
    // that is not running is left alone.
    virtual bool activate(const std::string& bundleID) = 0;
};

} // namespace quillmere
