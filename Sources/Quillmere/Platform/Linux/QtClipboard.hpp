#pragma once

#include "Quillmere/Platform/Clipboard.hpp"
#include "Quillmere/Platform/Scheduler.hpp"

#include <memory>
#include <optional>
#include <string>

class QObject;

namespace quillmere {

class X11EventStream;

// The desktop's clipboard through QClipboard, in its Clipboard mode only: on X11 that is the
// CLIPBOARD selection, so merely selecting text (PRIMARY) is not a copy. Needs the
// QGuiApplication; main thread.
//
// QClipboard reads a copy by waiting for its owner, seconds when the owner hangs, and whole,
// however large. On X11 the text is therefore asked for on a connection of our own and read
// when the owner answers, only as far as the caller wants it.
class QtClipboard final : public Clipboard {
public:
    // How long an owner may take to answer before the text counts as unavailable.
    static constexpr double fetchTimeLimitSeconds = 2.0;

    // `scheduler` times the fetches and must outlive this; `display` nullopt takes $DISPLAY.
    explicit QtClipboard(Scheduler& scheduler, std::optional<std::string> display = std::nullopt);
    ~QtClipboard() override;
    QtClipboard(const QtClipboard&) = delete;
    QtClipboard& operator=(const QtClipboard&) = delete;

    std::int64_t changeCount() const override { return count_; }
    void fetchText(std::size_t byteLimit, std::function<void(std::optional<Text>)> done) override;
    void setText(const std::string& text) override;
    void setURL(const std::string& url) override;
    void observe(std::function<void()> changed) override;
    void stopObserving() override;

private:
    struct Fetch;

    void changed();
    bool connectX();
    void handleX(const void* event);
    void finishFetch(std::optional<Text> text);

    Scheduler& scheduler_;
    std::optional<std::string> display_;
    // Owns the signal connection, which goes with it.
    std::unique_ptr<QObject> receiver_;
    std::int64_t count_ = 0;
    std::function<void()> observer_;
    std::unique_ptr<X11EventStream> stream_;
    bool triedX_ = false;
    std::unique_ptr<Fetch> fetch_;
    TaskHandle fetchDeadline_;
};

} // namespace quillmere
