#pragma once

// A headless sway of a test's own: no input devices, the pixman renderer, one 1280 × 800 output
// and no XWayland. sway refuses to run as root, so a root test starts it as nobody (65534) in a
// runtime directory of nobody's, which root still reaches; otherwise it runs as the test's user.
// Clients find it through the absolute socket path in WAYLAND_DISPLAY.

#include "ProcessSupport.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmere::testing {

class PrivateSway {
public:
    static constexpr int width = 1280;
    static constexpr int height = 800;

    // `dir` must exist; sway's runtime directory and configuration go below it.
    explicit PrivateSway(const std::filesystem::path& dir) : runtime_(dir / "sway") {
        namespace fs = std::filesystem;
        fs::create_directories(runtime_);
        const bool root = ::geteuid() == 0;
        if (root) {
            // nobody walks through the test's directory to its own, and owns that.
            fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
            if (::chown(runtime_.c_str(), nobody, nobody) != 0) {
                return;
            }
        }
        fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
        std::ofstream(runtime_ / "config") << "output HEADLESS-1 mode " << width << "x" << height
                                           << " position 0 0\n"
                                              "xwayland disable\n"
                                              "default_border none\n"
                                              "focus_follows_mouse no\n";
        fs::permissions(runtime_ / "config", fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read);
        Environment environment({{"HOME", runtime_.string()},
                                 {"XDG_RUNTIME_DIR", runtime_.string()},
                                 {"XDG_CONFIG_HOME", (runtime_ / "config-home").string()},
                                 {"WLR_BACKENDS", "headless"},
                                 {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                 {"WLR_RENDERER", "pixman"},
                                 {"WLR_HEADLESS_OUTPUTS", "1"},
                                 {"DISPLAY", std::nullopt},
                                 {"WAYLAND_DISPLAY", std::nullopt},
                                 {"SWAYSOCK", std::nullopt},
                                 {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
        std::vector<std::string> argv{"sway", "--config", (runtime_ / "config").string()};
        if (root) {
            argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        }
        SpawnOptions options;
        options.envp = environment.get();
        log_ = ::open((dir / "sway.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        options.stderrFd = log_;
        pid_ = spawnProcess(argv, options);
        if (pid_ <= 0) {
            return;
        }
        // The display socket is made once the backend and its output are up.
        pollUntil(
            [&] {
                for (const auto& entry : fs::directory_iterator(runtime_)) {
                    const std::string name = entry.path().filename().string();
                    if (name.rfind("wayland-", 0) == 0 && entry.is_socket()) {
                        socket_ = entry.path().string();
                    } else if (name.rfind("sway-ipc.", 0) == 0 && entry.is_socket()) {
                        ipc_ = entry.path().string();
                    }
                }
                return !socket_.empty() && !ipc_.empty();
            },
            15000);
    }
    ~PrivateSway() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (log_ >= 0) {
            ::close(log_);
        }
    }
    PrivateSway(const PrivateSway&) = delete;
    PrivateSway& operator=(const PrivateSway&) = delete;

    bool started() const { return !socket_.empty() && !ipc_.empty(); }
    // The absolute path for WAYLAND_DISPLAY.
    const std::string& socket() const { return socket_; }
    // The path for SWAYSOCK, which swaymsg talks to.
    const std::string& ipcSocket() const { return ipc_; }

private:
    static constexpr uid_t nobody = 65534;
    std::filesystem::path runtime_;
    pid_t pid_ = -1;
    int log_ = -1;
    std::string socket_;
    std::string ipc_;
};

} // namespace quillmere::testing
