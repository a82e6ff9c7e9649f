#include "Quillmere/Platform/Linux/QuitSignals.hpp"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quillmere {

namespace {

constexpr std::array<int, 3> quitSignals{SIGTERM, SIGINT, SIGHUP};

// The handler may only do async-signal-safe work: it writes the signal's number into a pipe
// that the main loop watches. Non-blocking, so a flood of signals can never hang the handler.
int writeEnd = -1;
int readEnd = -1;
std::array<struct sigaction, quitSignals.size()> previous{};

void handle(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(std::function<void(int)> onQuit) : onQuit_(std::move(onQuit)) {
    if (writeEnd >= 0) {
        return; // another instance holds the signals
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    readEnd = fds[0];
    writeEnd = fds[1];
    struct sigaction action {};
    action.sa_handler = handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < quitSignals.size(); ++i) {
        ::sigaction(quitSignals[i], &action, &previous[i]);
    }
    notifier_ = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readPending(); });
    active_ = true;
}

QuitSignals::~QuitSignals() {
    if (!active_) {
        return;
    }
    for (std::size_t i = 0; i < quitSignals.size(); ++i) {
        ::sigaction(quitSignals[i], &previous[i], nullptr);
    }
    notifier_.reset();
    ::close(readEnd);
    ::close(writeEnd);
    readEnd = writeEnd = -1;
}

void QuitSignals::readPending() {
    unsigned char byte = 0;
    int last = 0;
    while (::read(readEnd, &byte, 1) == 1) {
        last = byte;
    }
    if (last != 0 && onQuit_) {
        onQuit_(last);
    }
}

} // namespace quillmere
