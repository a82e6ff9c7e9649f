#include "Quillmere/Platform/Linux/FileDefaultsStore.hpp"

#include "Quillmere/Platform/Linux/XdgFiles.hpp"
#include "QuillmereCore/JSONSupport.hpp"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace quillmere {

namespace fs = std::filesystem;

namespace {

std::string timeTag() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &parts);
    return buffer;
}

} // namespace

FileDefaultsStore::FileDefaultsStore(fs::path file) : file_(std::move(file)) {}

fs::path FileDefaultsStore::standardLocation() {
    const fs::path base = xdgConfigHome();
    return base.empty() ? fs::path{} : base / "quillmere" / "defaults.json";
}

void FileDefaultsStore::loadIfNeeded() const {
    if (loaded_) {
        return;
    }
    loaded_ = true;
    values_.clear();
    std::error_code error;
    if (file_.empty() || !fs::exists(file_, error)) {
        return;
    }
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const auto parsed = in ? json::parse(bytes.str()) : std::nullopt;
    bool valid = parsed && parsed->is_object();
    if (valid) {
        for (const auto& [key, value] : parsed->items()) {
            if (!value.is_string()) {
                valid = false;
                break;
            }
            values_.emplace(key, value.get<std::string>());
        }
    }
    if (!valid) {
        values_.clear();
        moveAsideLocked();
    }
}

void FileDefaultsStore::moveAsideLocked() const {
    const fs::path base = file_.string() + ".corrupt-" + timeTag();
    fs::path target = base;
    std::error_code error;
    for (int n = 1; fs::exists(target, error) && n < 1000; ++n) {
        target = base.string() + "-" + std::to_string(n);
    }
    fs::rename(file_, target, error);
}

bool FileDefaultsStore::writeLocked() const {
    if (file_.empty()) {
        return false;
    }
    json::Value object = json::Value::object();
    for (const auto& [key, value] : values_) {
        object[key] = value;
    }
    std::string bytes;
    try {
        bytes = json::writeCompact(object);
    } catch (const json::EncodeError&) {
        return false;
    }
    // Private to the user: the defaults may hold anything the program remembers.
    return writeFileAtomically(file_, bytes, 0600);
}

std::optional<std::string> FileDefaultsStore::data(std::string_view key) const {
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    const auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

bool FileDefaultsStore::setData(std::string_view key, std::string value) {
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    values_.insert_or_assign(std::string(key), std::move(value));
    return writeLocked();
}

} // namespace quillmere
