#include "Quillmere/Platform/Linux/XdgAutostartLoginItem.hpp"

#include "Quillmere/Platform/DesktopEntry.hpp"
#include "Quillmere/Platform/Linux/XdgFiles.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace fs = std::filesystem;

XdgAutostartLoginItem::XdgAutostartLoginItem()
    : XdgAutostartLoginItem(standardConfigDir(), runningProgram()) {}

XdgAutostartLoginItem::XdgAutostartLoginItem(fs::path configDir, fs::path program)
    : configDir_(std::move(configDir)), program_(std::move(program)) {
    if (usable()) {
        autostartDir_ = configDir_ / "autostart";
        entry_ = autostartDir_ / "quillmere.desktop";
    }
}

fs::path XdgAutostartLoginItem::standardConfigDir() {
    return xdgConfigHome();
}

fs::path XdgAutostartLoginItem::runningProgram() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error);
}

bool XdgAutostartLoginItem::usable() const {
    return !configDir_.empty() && configDir_.is_absolute();
}

bool XdgAutostartLoginItem::programExists() const {
    struct stat info {};
    return program_.is_absolute() && ::stat(program_.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(program_.c_str(), X_OK) == 0;
}

LoginItemStatus XdgAutostartLoginItem::status() {
    if (!usable()) {
        return LoginItemStatus::unknown;
    }
    struct stat info {};
    if (::stat(autostartDir_.c_str(), &info) != 0) {
        // A missing directory only means nothing was ever registered; anything else (a file
        // where a directory should be) leaves us unable to tell.
        if (errno != ENOENT) {
            return LoginItemStatus::unknown;
        }
    } else if (!S_ISDIR(info.st_mode) || ::access(autostartDir_.c_str(), R_OK | X_OK) != 0) {
        return LoginItemStatus::unknown;
    }
    if (!programExists()) {
        return LoginItemStatus::notFound;
    }
    if (::stat(entry_.c_str(), &info) != 0) {
        return errno == ENOENT ? LoginItemStatus::notRegistered : LoginItemStatus::unknown;
    }
    if (!S_ISREG(info.st_mode)) {
        return LoginItemStatus::unknown;
    }
    std::ifstream in(entry_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        return LoginItemStatus::unknown;
    }
    // A session skips entries it cannot parse and those switched off, so they start nothing.
    const auto entry = DesktopEntry::parse(text.str());
    if (!entry || entry->hidden() || entry->value("X-GNOME-Autostart-enabled") == "false") {
        return LoginItemStatus::notRegistered;
    }
    return LoginItemStatus::enabled;
}

std::string XdgAutostartLoginItem::entryText() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quillmere\n"
           "Comment=Starts the Quillmere island with the session\n"
           "Exec=" +
           escapeDesktopValue(quoteExecArgument(program_.string())) +
           // Tells the program the session started it, so it comes up without its manager window.
           " --autostart\n"
           "TryExec=" +
           escapeDesktopValue(program_.string()) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string XdgAutostartLoginItem::location() const {
    if (!usable()) {
        return {};
    }
    const std::string dir = autostartDir_.string();
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        std::string prefix = home;
        while (prefix.size() > 1 && prefix.back() == '/') {
            prefix.pop_back();
        }
        if (dir.size() > prefix.size() && dir.compare(0, prefix.size(), prefix) == 0 &&
            dir[prefix.size()] == '/') {
            // Built in place: GCC 12 at -O3 reports a false overlap (-Wrestrict) in "~" + string.
            std::string shown = "~";
            shown.append(dir, prefix.size());
            return shown;
        }
    }
    return dir;
}

bool XdgAutostartLoginItem::setEnabled(bool enabled) {
    failure_.clear();
    const auto fail = [this](std::string reason) {
        failure_ = std::move(reason);
        return false;
    };
    if (!usable()) {
        return fail("no configuration directory (XDG_CONFIG_HOME or HOME)");
    }
    if (!enabled) {
        struct stat info {};
        if (::lstat(entry_.c_str(), &info) != 0) {
            // ENOTDIR: a file stands where the directory would be, so no entry can exist.
            return errno == ENOENT || errno == ENOTDIR || fail(std::strerror(errno));
        }
        // unlink() leaves a directory in the entry's place alone and fails, as it should.
        return ::unlink(entry_.c_str()) == 0 || fail(std::strerror(errno));
    }

    // An entry for a binary that is gone would only fail at every login.
    if (!programExists()) {
        std::string reason = "program not found: ";
        reason += program_.string();
        return fail(std::move(reason));
    }
    return writeFileAtomically(entry_, entryText(), 0644) || fail(std::strerror(errno));
}

} // namespace quillmere
