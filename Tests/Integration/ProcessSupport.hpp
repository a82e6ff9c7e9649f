#pragma once

// Starts programs from argument vectors, never through a shell.

#include "../PeerRequirements.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quillmere::testing {

// Checks again every 50 ms (without running an event loop) until `holds` is true; false once
// `timeoutMs` has passed.
inline bool pollUntil(const std::function<bool()>& holds, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// How a child's standard streams are connected. A descriptor of -1 sends that stream to
// /dev/null; `extraFds` hands further descriptors over as (ours, its number in the child).
struct SpawnOptions {
    const char* stdinPath = "/dev/null";
    int stdoutFd = -1;
    int stderrFd = -1;
    std::vector<std::pair<int, int>> extraFds;
    char** envp = environ;
};

// Starts the program; its pid, or -1 when it could not be started.
inline pid_t spawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.stdinPath, O_RDONLY, 0);
    const std::pair<int, int> outputs[] = {{options.stdoutFd, STDOUT_FILENO},
                                           {options.stderrFd, STDERR_FILENO}};
    for (const auto& [fd, target] : outputs) {
        if (fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, fd, target);
        } else {
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
        }
    }
    for (const auto& [fd, target] : options.extraFds) {
        posix_spawn_file_actions_adddup2(&actions, fd, target);
    }
    std::vector<std::string> argvCopy = argv;
    std::vector<char*> args;
    for (auto& a : argvCopy) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), options.envp);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// A child that runs for as long as this object lives, then is stopped by its pid.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }

private:
    pid_t pid_;
};

struct ProcessResult {
    int exitStatus = -1; // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// The current environment with `changes` applied: a value replaces or adds a variable,
// nullopt removes one.
class Environment {
public:
    explicit Environment(const std::map<std::string, std::optional<std::string>>& changes = {}) {
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (changes.count(entry.substr(0, entry.find('='))) == 0) {
                strings_.push_back(entry);
            }
        }
        for (const auto& [name, value] : changes) {
            if (value) {
                strings_.push_back(name + "=" + *value);
            }
        }
        for (auto& s : strings_) {
            pointers_.push_back(s.data());
        }
        pointers_.push_back(nullptr);
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    char** get() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// Sets (or, given nullopt, removes) a variable of this process for a scope and then puts back
// what was there, so a test run in one process with the others leaves them its environment.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)) {
        if (const char* previous = std::getenv(name_.c_str())) {
            previous_ = previous;
        }
        set(value);
    }
    ~ScopedEnvironmentVariable() { set(previous_); }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    void set(const std::optional<std::string>& value) const {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

    std::string name_;
    std::optional<std::string> previous_;
};

// `environment` overrides or adds variables; a value of nullopt removes one.
inline std::optional<ProcessResult>
runProcess(const std::vector<std::string>& argv,
           const std::map<std::string, std::optional<std::string>>& environment = {}) {
    Environment envp(environment);

    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    SpawnOptions options;
    options.stdoutFd = outPipe[1];
    options.stderrFd = errPipe[1];
    options.envp = envp.get();
    const pid_t pid = spawnProcess(argv, options);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return std::nullopt;
    }

    ProcessResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) {
            ::close(fd.fd);
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A private X server for one test, on a display number it picks itself. -displayfd reports
// the number once the server accepts connections, so there is nothing to wait for.
class PrivateXServer {
public:
    explicit PrivateXServer(const std::string& screen) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            return;
        }
        SpawnOptions options;
        options.extraFds = {{ready[1], 3}};
        process_.emplace(
            spawnProcess({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen}, options));
        ::close(ready[1]);
        std::string number;
        char c = 0;
        while (process_->started() && ::read(ready[0], &c, 1) == 1 && c != '\n') {
            number.push_back(c);
        }
        ::close(ready[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    const std::string& display() const { return display_; }

private:
    std::optional<ChildProcess> process_;
    std::string display_;
};

// A PulseAudio server of a test's own on a private socket, away from the common one of
// scripts/test (whose recordings and streams other tests watch); it can be stopped and started
// again on the same socket. `modules` are its configuration lines (null sinks and sources); the
// native protocol on the socket is added.
class PrivatePulseServer {
public:
    PrivatePulseServer(std::filesystem::path dir, const std::string& modules) : dir_(std::move(dir)) {
        std::filesystem::create_directories(dir_ / "runtime");
        std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        std::ofstream(dir_ / "default.pa")
            << modules << "load-module module-native-protocol-unix auth-anonymous=1 socket="
            << (dir_ / "native").string() << "\n";
    }
    ~PrivatePulseServer() { stop(); }
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    std::string address() const { return "unix:" + (dir_ / "native").string(); }

    // True once it answers, within 10 s.
    bool start() {
        Environment environment({{"HOME", dir_.string()},
                                 {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                                 {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                 {"PULSE_RUNTIME_PATH", (dir_ / "runtime").string()},
                                 {"PULSE_SERVER", std::nullopt},
                                 // The common server owns PulseAudio's name on the session bus.
                                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string()}});
        SpawnOptions options;
        options.envp = environment.get();
        pid_ = spawnProcess({"pulseaudio", "-n", "-F", (dir_ / "default.pa").string(), "--daemonize=no",
                             "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no"},
                            options);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            const auto info = runProcess({"pactl", "info"}, {{"PULSE_SERVER", address()}});
            if (info && info->exitStatus == 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

// Whether `program` can be started by name, for skipping tests whose peer is not installed.
inline bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const auto end = std::min(rest.find(':'), rest.size());
        const std::string candidate = std::string(rest.substr(0, end)) + "/" + program;
        if (candidate.front() == '/' && ::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

// The first of `programs` that is not installed; empty when all are.
inline std::string missingProgram(std::initializer_list<std::string> programs) {
    for (const auto& program : programs) {
        if (!onPath(program)) {
            return program;
        }
    }
    return {};
}

} // namespace quillmere::testing

// Skips the test, or under CI=true fails it, when one of the programs is not installed.
#define QUILLMERE_REQUIRE_PROGRAMS(...)                                                                      \
    QUILLMERE_REQUIRE_PEER(::quillmere::testing::missingProgram({__VA_ARGS__}).empty(),                      \
                           ::quillmere::testing::missingProgram({__VA_ARGS__})                               \
                               << " is not installed; scripts/deps installs it")
