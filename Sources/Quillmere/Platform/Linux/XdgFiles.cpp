#include "Quillmere/Platform/Linux/XdgFiles.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

bool writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void syncDirectory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

std::filesystem::path xdgConfigHome() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME");
        xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
        return xdg;
    }
    if (const char* home = std::getenv("HOME");
        home != nullptr && std::filesystem::path(home).is_absolute()) {
        return std::filesystem::path(home) / ".config";
    }
    return {};
}

bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
    if (file.empty() || !file.has_filename()) {
        return false;
    }
    const std::filesystem::path dir = file.parent_path();
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        errno = error.value();
        return false;
    }
    // Built by appending: GCC 12's optimiser warns falsely (-Wrestrict) about "." + string.
    std::string name = ".";
    name += file.filename().string();
    name += ".XXXXXX";
    std::string temp = (dir / name).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), file.c_str()) != 0) {
        // The caller's reason is the failed step's, not the clean-up's.
        const int reason = errno;
        ::unlink(temp.c_str());
        errno = reason;
        return false;
    }
    syncDirectory(dir);
    return true;
}

} // namespace quillmere
