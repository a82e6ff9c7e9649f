#pragma once

#include "Quillmere/Platform/Clipboard.hpp"

namespace quillmere {

// An in-memory clipboard. `copyFromElsewhere` stands for another application's copy; its
// observer is told at once, as the real clipboard tells on the main thread.
class SimulatedClipboard final : public Clipboard {
public:
    std::int64_t changeCount() const override { return count_; }
    // Answers at once, unless `holdFetches` keeps the answer until answerFetch().
    void fetchText(std::size_t byteLimit, std::function<void(std::optional<Text>)> done) override {
        ++fetches_;
        lastByteLimit_ = byteLimit;
        pendingFetch_ = std::move(done);
        if (!holdFetches) {
            answerFetch();
        }
    }
    void setText(const std::string& text) override { change(text, std::nullopt); }
    void setURL(const std::string& url) override { change(url, url); }
    void observe(std::function<void()> changed) override { observer_ = std::move(changed); }
    void stopObserving() override { observer_ = nullptr; }

    // Another application's copy: a text, or nothing for a picture.
    void copyFromElsewhere(std::optional<std::string> text) { change(std::move(text), std::nullopt); }
    const std::optional<std::string>& text() const { return text_; }
    const std::optional<std::string>& url() const { return url_; }

    // The owner of the clipboard answers the last fetch now, with what is on the clipboard at
    // this moment.
    bool holdFetches = false;
    void answerFetch() {
        if (!pendingFetch_) {
            return;
        }
        auto done = std::move(pendingFetch_);
        pendingFetch_ = nullptr;
        if (!text_) {
            done(std::nullopt);
            return;
        }
        done(Text{text_->substr(0, lastByteLimit_), text_->size() <= lastByteLimit_});
    }
    int fetches() const { return fetches_; }
    std::size_t lastByteLimit() const { return lastByteLimit_; }
    bool isObserved() const { return static_cast<bool>(observer_); }

private:
    void change(std::optional<std::string> text, std::optional<std::string> url) {
        text_ = std::move(text);
        url_ = std::move(url);
        ++count_;
        if (observer_) {
            auto observer = observer_; // it may stop observing while it runs
            observer();
        }
    }

    std::int64_t count_ = 0;
    std::optional<std::string> text_;
    std::optional<std::string> url_;
    std::function<void()> observer_;
    std::function<void(std::optional<Text>)> pendingFetch_;
    int fetches_ = 0;
    std::size_t lastByteLimit_ = 0;
};

} // namespace quillmere
