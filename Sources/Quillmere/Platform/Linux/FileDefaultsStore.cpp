#include "Quillmere/Platform/Linux/FileDefaultsStore.hpp"

#include "Quillmere/Platform/Linux/XdgFiles.hpp"
#include "QuillmereCore/JSONSupport.hpp"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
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

// A process killed while it wrote leaves its temporary file beside the record; nothing else
// will ever remove it. This runs before this store writes anything of its own.
void removeLeftoverTemporaryFiles(const fs::path& file) {
    if (file.empty() || !file.has_filename()) {
        return;
    }
    // Built in place: GCC 12 at -O3 sees a false overlap in `"." + name + "."` (-Wrestrict).
    std::string prefix = file.filename().string();
    prefix.insert(prefix.begin(), '.');
    prefix.push_back('.');
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        // mkstemp's six characters after the record's own name.
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) && entry.is_regular_file(error)) {
            fs::remove(entry.path(), error);
        }
    }
}

// The record's bytes; nothing (with errno set) when it is missing, is not a regular file, is
// larger than a record can be or cannot be read. A FIFO, a device or a link to one is never
// opened for reading: it could block start-up or never end.
std::optional<std::string> readRecord(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode) ||
        static_cast<std::uintmax_t>(status.st_size) > FileDefaultsStore::maxFileBytes) {
        errno = EINVAL;
        return std::nullopt;
    }
    // Checked again on what was opened: the name may have changed between the two looks.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> bytes;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        bytes.emplace();
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 || bytes->size() + static_cast<std::size_t>(n) > FileDefaultsStore::maxFileBytes) {
                bytes.reset(); // unreadable, or grown beyond any record since it was looked at
                break;
            }
            if (n == 0) {
                break;
            }
            bytes->append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (!bytes) {
        errno = EINVAL;
    }
    return bytes;
}

} // namespace

FileDefaultsStore::FileDefaultsStore(fs::path file) : file_(std::move(file)) {}

FileDefaultsStore::~FileDefaultsStore() {
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (writer_.joinable()) {
        // The writer leaves only once nothing is pending: the last change reaches the disk.
        writer_.join();
    }
}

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
    removeLeftoverTemporaryFiles(file_);
    if (file_.empty()) {
        return;
    }
    const auto bytes = readRecord(file_);
    if (!bytes && errno == ENOENT) {
        return;
    }
    const auto parsed = bytes ? json::parse(*bytes) : std::nullopt;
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

void FileDefaultsStore::writeInBackground() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_.has_value() || stopping_; });
        if (!pending_) {
            return;
        }
        const std::string bytes = std::move(*pending_);
        pending_.reset();
        const std::uint64_t taken = queuedCount_;
        lock.unlock();
        // Private to the user: the defaults may hold anything the program remembers.
        const bool ok = writeFileAtomically(file_, bytes, 0600);
        lock.lock();
        writtenCount_ = taken;
        if (ok == lastWriteFailed_) {
            QMetaObject::invokeMethod(
                &owner_,
                [this, ok] {
                    if (onDurabilityChanged) {
                        onDurabilityChanged(ok);
                    }
                },
                Qt::QueuedConnection);
        }
        lastWriteFailed_ = !ok;
        written_.notify_all();
    }
}

std::optional<std::string> FileDefaultsStore::data(std::string_view key) const {
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    const auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

bool FileDefaultsStore::setData(std::string_view key, std::string value) {
    std::unique_lock lock(mutex_);
    loadIfNeeded();
    values_.insert_or_assign(std::string(key), std::move(value));
    if (file_.empty()) {
        return false;
    }
    json::Value object = json::Value::object();
    for (const auto& [name, text] : values_) {
        object[name] = text;
    }
    try {
        pending_ = json::writeCompact(object);
    } catch (const json::EncodeError&) {
        return false;
    }
    ++queuedCount_;
    const bool lastFailed = lastWriteFailed_;
    if (!writer_.joinable()) {
        writer_ = std::thread([this] { writeInBackground(); });
    }
    lock.unlock();
    wake_.notify_one();
    return !lastFailed;
}

bool FileDefaultsStore::flush() {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [this] { return writtenCount_ == queuedCount_; });
    return !lastWriteFailed_;
}

} // namespace quillmere
