#pragma once

// Starts programs from argument vectors, never through a shell.

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quillmere::testing {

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

// `environment` overrides or adds variables; a value of nullopt removes one.
inline std::optional<ProcessResult>
runProcess(const std::vector<std::string>& argv,
           const std::map<std::string, std::optional<std::string>>& environment = {}) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (environment.count(name) == 0) {
            envStrings.push_back(entry);
        }
    }
    for (const auto& [name, value] : environment) {
        if (value) {
            envStrings.push_back(name + "=" + *value);
        }
    }
    std::vector<char*> envp;
    for (auto& s : envStrings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    SpawnOptions options;
    options.stdoutFd = outPipe[1];
    options.stderrFd = errPipe[1];
    options.envp = envp.data();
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

} // namespace quillmere::testing
