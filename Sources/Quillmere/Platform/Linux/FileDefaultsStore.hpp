#pragma once

#include "Quillmere/Platform/DefaultsStore.hpp"

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quillmere {

// The defaults as one JSON object (key → stored text) in `<config dir>/quillmere/defaults.json`.
// Every change rewrites the whole file through a temporary file, fsync and rename, so a crash
// leaves either the old or the new file. A file that cannot be read or parsed is moved aside
// to `defaults.json.corrupt-<time>` and never overwritten in place; so is anything at its place
// that is not a regular file (a FIFO, a device or a link to one is never read).
//
// The writing happens on a thread of the store's own: a slider drags through dozens of values a
// second, and an fsync can take milliseconds. Reads answer from memory at once. Writes reach the
// disk in the order they were made; while one is under way, the changes after it are gathered
// into the newest whole record, which goes next. Destruction waits for the last one.
class FileDefaultsStore : public DefaultsStore {
public:
    // A record is a few kilobytes; a file larger than this is not one and is moved aside like
    // any other that cannot be read, rather than loaded and rewritten whole at every change.
    static constexpr std::size_t maxFileBytes = 4 * 1024 * 1024;

    explicit FileDefaultsStore(std::filesystem::path file);
    ~FileDefaultsStore() override;
    FileDefaultsStore(const FileDefaultsStore&) = delete;
    FileDefaultsStore& operator=(const FileDefaultsStore&) = delete;

    // `$XDG_CONFIG_HOME/quillmere/defaults.json`, or `~/.config/…` when that is unset or relative.
    // Empty when neither gives an absolute directory.
    static std::filesystem::path standardLocation();

    std::optional<std::string> data(std::string_view key) const override;
    // Takes the value and queues the whole record for writing. False when there is no file to
    // write to, the record has no JSON form, or the last write before it failed.
    bool setData(std::string_view key, std::string value) override;
    // Waits until every change made so far is on disk; false when the newest write failed.
    bool flush();

    const std::filesystem::path& file() const { return file_; }

private:
    void loadIfNeeded() const;
    void moveAsideLocked() const;
    void writeInBackground();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable std::map<std::string, std::string, std::less<>> values_;

    // The writer's side, under the same mutex.
    std::condition_variable wake_;
    std::condition_variable written_;
    std::optional<std::string> pending_; // the newest record not yet taken by the writer
    std::uint64_t queuedCount_ = 0;      // records queued so far
    std::uint64_t writtenCount_ = 0;     // of those, how many are settled (written or given up)
    bool lastWriteFailed_ = false;
    bool stopping_ = false;
    // Where the writer's news about failing or recovered writes is delivered: the thread that
    // made the store. Declared before the writer so that it outlives it.
    QObject owner_;
    std::thread writer_; // started with the first change
};

} // namespace quillmere
