#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillmere {

// The desktop's general clipboard (on X11 the CLIPBOARD selection, never PRIMARY). Main thread.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Grows with every change of the clipboard's data, ours included; compare two readings to
    // tell a new copy.
    virtual std::int64_t changeCount() const = 0;
    // The start of the plain text on the clipboard, and whether that is all of it.
    struct Text {
        std::string bytes; // UTF-8, at most the limit asked for
        bool complete = true;
    };
    // Reads the plain text without waiting for the application that holds it, which may be
    // slow or never answer: `done` runs once on the main thread, perhaps before this returns,
    // with at most `byteLimit` bytes of it, or with nothing when the clipboard holds no text
    // (only an image, say) or its holder did not answer in time. A fetch started while another
    // runs replaces it; the earlier `done` never runs.
    virtual void fetchText(std::size_t byteLimit, std::function<void(std::optional<Text>)> done) = 0;
    // Replaces what is on the clipboard by this plain text. The change count has grown when
    // this returns.
    virtual void setText(const std::string& text) = 0;
    // Replaces what is on the clipboard by this URL (as a URL list, with its text as plain text).
    virtual void setURL(const std::string& url) = 0;

    // `changed` runs on the main thread after each change of the count; one observer at a time.
    virtual void observe(std::function<void()> changed) = 0;
    virtual void stopObserving() = 0;
};

} // namespace quillmere
