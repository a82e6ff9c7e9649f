#pragma once

#include "Quillmere/Platform/DefaultsStore.hpp"

#include <filesystem>
#include <map>
#include <mutex>

namespace quillmere {

// The defaults as one JSON object (key → stored text) in `<config dir>/quillmere/defaults.json`.
// Every change rewrites the whole file through a temporary file, fsync and rename, so a crash
// leaves either the old or the new file. A file that cannot be read or parsed is moved aside
// to `defaults.json.corrupt-<time>` and never overwritten in place.
class FileDefaultsStore : public DefaultsStore {
public:
    explicit FileDefaultsStore(std::filesystem::path file);

    // `$XDG_CONFIG_HOME/quillmere/defaults.json`, or `~/.config/…` when that is unset or relative.
    // Empty when neither gives an absolute directory.
    static std::filesystem::path standardLocation();

    std::optional<std::string> data(std::string_view key) const override;
    bool setData(std::string_view key, std::string value) override;

    const std::filesystem::path& file() const { return file_; }

private:
    void loadIfNeeded() const;
    void moveAsideLocked() const;
    bool writeLocked() const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable std::map<std::string, std::string, std::less<>> values_;
};

} // namespace quillmere
