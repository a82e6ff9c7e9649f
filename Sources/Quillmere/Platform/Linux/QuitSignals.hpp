#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace quillmere {

// Turns SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal, `kill`) into a call of
// `onQuit` on the main thread, so the program leaves through its event loop: the panel is taken
// down, services stop and pending settings are written, where the default action would end the
// process on the spot. One at a time; the previous handlers come back when it goes.
class QuitSignals : public QObject {
public:
    explicit QuitSignals(std::function<void(int signal)> onQuit);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False when the pipe or a handler could not be set up; the default actions then stay.
    bool active() const { return active_; }

private:
    void readPending();

    std::function<void(int)> onQuit_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool active_ = false;
};

} // namespace quillmere
