/*
 * Watches a device directory for video capture nodes and tells a handler whether any process other
 * than this one has one of them open. inotify reports nodes appearing and vanishing in the
 * directory, and opens and closes of each capture node, and readEvents turns these into scans. A
 * scan runs on the global thread pool, walking each process's fd directory under procRoot, and
 * posts its answer back to the application's thread. There, scanned drops results from an earlier
 * session, chains further scans and calls the handler only when the answer changes. start must run
 * first for anything to be reported. stop, which start and the destructor also call, bumps the
 * session so late results are ignored.
 */
#include "Quillmere/Platform/Linux/InotifyCameraMonitor.hpp"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <linux/videodev2.h>
#include <string_view>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace quillmere {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNodePrefix = "video";

// The name must be longer than "video" and begin with it, so "video0" passes and "video" does not.
// The rest of the name is not checked.
bool isVideoNode(std::string_view name) {
    return name.size() > kNodePrefix.size() && name.substr(0, kNodePrefix.size()) == kNodePrefix;
}

bool isProcessDirectory(std::string_view name) {
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

InotifyCameraMonitor::InotifyCameraMonitor(std::string deviceDirectory, std::string procRoot,
                                           CapabilityQuery queryCapabilities)
    : deviceDirectory_(std::move(deviceDirectory)), procRoot_(std::move(procRoot)),
      queryCapabilities_(std::move(queryCapabilities)) {}

// Read-write is tried first, then read-only. Nonblocking mode keeps the open from waiting on the
// device. The descriptor is closed straight after the query. When V4L2_CAP_DEVICE_CAPS is set,
// device_caps describes this node rather than the whole device, so it is preferred.
std::optional<std::uint32_t> InotifyCameraMonitor::videoCapabilities(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
        return std::nullopt;
    }
    v4l2_capability capability{};
    const int result = ::ioctl(fd, VIDIOC_QUERYCAP, &capability);
    ::close(fd);
    if (result != 0) {
        return std::nullopt;
    }
    return (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps
                                                                 : capability.capabilities;
}

bool InotifyCameraMonitor::isCapture(std::uint32_t capabilities) {
    // A node counts only if it captures and is not also a memory-to-memory or output node. For
    // example, VIDEO_CAPTURE together with VIDEO_M2M is rejected.
    const bool captures = (capabilities & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
    const bool codec = (capabilities & (V4L2_CAP_VIDEO_M2M | V4L2_CAP_VIDEO_M2M_MPLANE |
                                        V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_OUTPUT_MPLANE)) != 0;
    return captures && !codec;
}

InotifyCameraMonitor::~InotifyCameraMonitor() {
    stop();
}

bool InotifyCameraMonitor::isHeldByAnotherProcess(const std::string& deviceDirectory,
                                                  const std::string& procRoot, long ownPid,
                                                  const std::optional<std::set<std::string>>& nodes) {
    // Symlink targets are compared as plain strings, so the caller passes the canonical directory.
    const std::string prefix = deviceDirectory + "/";
    std::error_code error;
    // An error reading procRoot ends the walk with false. Our own PID is skipped by comparing its
    // decimal form with the directory name.
    for (fs::directory_iterator process(procRoot, error), end; !error && process != end;
         process.increment(error)) {
        const auto name = process->path().filename().string();
        if (!isProcessDirectory(name) || name == std::to_string(ownPid)) {
            continue;
        }
        // A process that exits meanwhile, or belongs to someone else, just has nothing to list.
        std::error_code fdError;
        for (fs::directory_iterator fd(process->path() / "fd", fdError); !fdError && fd != end;
             fd.increment(fdError)) {
            std::error_code linkError;
            const auto target = fs::read_symlink(fd->path(), linkError).string();
            if (linkError || target.compare(0, prefix.size(), prefix) != 0) {
                continue;
            }
            const std::string_view node = std::string_view(target).substr(prefix.size());
            // The node must lie directly in the directory, with no further slash. When nodes is
            // given it must be one of them, so an empty set matches nothing and nullopt matches
            // any video node.
            if (isVideoNode(node) && node.find('/') == std::string_view::npos &&
                (!nodes || nodes->count(std::string(node)) != 0)) {
                return true;
            }
        }
    }
    return false;
}

void InotifyCameraMonitor::start(ChangeHandler onChange) {
    stop();
    onChange_ = std::move(onChange);
    std::error_code error;
    // The canonical path is what fd symlinks point to. If canonicalisation fails, the given path
    // is used as it stands.
    canonicalDirectory_ = fs::weakly_canonical(deviceDirectory_, error).string();
    if (error) {
        canonicalDirectory_ = deviceDirectory_;
    }
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0) {
        // Opens of everything else in the directory (/dev/null above all) would wake us all the
        // time; the directory itself is watched only for nodes that come and go.
        directoryWatch_ =
            ::inotify_add_watch(inotify_, canonicalDirectory_.c_str(),
                                IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR);
    }
    // Without inotify the nodes are still recorded and one scan still runs, but later changes are
    // seen only through refresh.
    for (fs::directory_iterator entry(canonicalDirectory_, error), end; !error && entry != end;
         entry.increment(error)) {
        watchNode(entry->path().filename().string());
    }
    if (inotify_ >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(inotify_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    }
    // The first scan always reports, because stop cleared reported_.
    scan();
}

void InotifyCameraMonitor::stop() {
    // The new session makes any scan in flight report to nothing. The notifier goes before the
    // descriptor is closed, so it never watches a closed descriptor. Closing the descriptor also
    // removes every node watch with it.
    ++session_;
    onChange_ = nullptr;
    reported_.reset();
    scanning_ = false;
    scanAgain_ = false;
    scanAgainAfterOpen_ = false;
    notifier_.reset();
    nodeWatches_.clear();
    cameraNodes_.clear();
    directoryWatch_ = -1;
    if (inotify_ >= 0) {
        ::close(inotify_);
        inotify_ = -1;
    }
}

void InotifyCameraMonitor::refresh() {
    // Only while started, that is while a handler is set.
    if (onChange_) {
        scan();
    }
}

void InotifyCameraMonitor::watchNode(const std::string& name) {
    if (!isVideoNode(name)) {
        return;
    }
    const auto path = canonicalDirectory_ + "/" + name;
    // Asked before the node is watched, so our own open and close are not announced.
    const auto capabilities = queryCapabilities_ ? queryCapabilities_(path) : std::nullopt;
    // A node whose capabilities cannot be read is kept as a camera. Only nodes known not to
    // capture are dropped.
    if (capabilities && !isCapture(*capabilities)) {
        cameraNodes_.erase(name);
        return;
    }
    cameraNodes_.insert(name);
    if (inotify_ < 0) {
        return;
    }
    const int watch = ::inotify_add_watch(inotify_, path.c_str(), IN_OPEN | IN_CLOSE);
    if (watch >= 0) {
        nodeWatches_[watch] = name;
    }
}

void InotifyCameraMonitor::readEvents() {
    bool changed = false;
    bool opened = false;
    // Aligned so the buffer can be read in place as inotify_event records.
    alignas(inotify_event) std::array<char, 4096> buffer;
    for (;;) {
        // Drains the nonblocking descriptor until read returns nothing or fails.
        const ssize_t length = ::read(inotify_, buffer.data(), buffer.size());
        if (length <= 0) {
            break;
        }
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            // Records have variable-length names, so the cursor moves on by the header size plus
            // len.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const std::string name = event->len > 0 ? std::string(event->name) : std::string();
            // Queued events were lost, so a scan settles the state.
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                changed = true;
            } else if (event->wd == directoryWatch_) {
                if (isVideoNode(name)) {
                    changed = true;
                    if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
                        watchNode(name);
                    } else {
                        cameraNodes_.erase(name);
                    }
                }
            } else if ((event->mask & IN_IGNORED) != 0) {
                // The kernel removed this watch, for example because the node was deleted.
                nodeWatches_.erase(event->wd); // the node is gone
            } else if (nodeWatches_.count(event->wd) != 0) {
                changed = true;
                // afterOpen is set if any open appears in the batch, and closes alone leave it
                // unset.
                opened = opened || (event->mask & IN_OPEN) != 0;
            }
        }
    }
    if (changed) {
        scan(opened);
    }
}

void InotifyCameraMonitor::scan(bool afterOpen) {
    // A change while a look is under way needs a look of its own after it: the running one may
    // have passed the process already.
    if (scanning_) {
        scanAgain_ = true;
        scanAgainAfterOpen_ = scanAgainAfterOpen_ || afterOpen;
        return;
    }
    scanning_ = true;
    // alive only observes alive_, so the posted callback can tell whether the monitor was
    // destroyed. session, the directory, procRoot and nodes are copied, so the worker reads no
    // member of this object.
    const std::weak_ptr<int> alive = alive_;
    QThreadPool::globalInstance()->start([this, alive, afterOpen, session = session_,
                                          directory = canonicalDirectory_, procRoot = procRoot_,
                                          nodes = cameraNodes_, ownPid = static_cast<long>(::getpid())] {
        const bool inUse = isHeldByAnotherProcess(directory, procRoot, ownPid, nodes);
        QCoreApplication* application = QCoreApplication::instance();
        // With no application object there is nowhere to post the result, and it is dropped.
        if (application == nullptr) {
            return;
        }
        // Queued to the application object's thread, so scanned runs on that thread rather than
        // the worker's.
        QMetaObject::invokeMethod(
            application,
            [this, alive, session, inUse, afterOpen] {
                if (!alive.expired()) {
                    scanned(session, inUse, afterOpen);
                }
            },
            Qt::QueuedConnection);
    });
}

void InotifyCameraMonitor::scanned(std::uint64_t session, bool inUse, bool afterOpen) {
    // Results from before the latest stop or start are ignored. scanning_ then stays as the newer
    // session set it.
    if (session != session_) {
        return;
    }
    scanning_ = false;
    // A pending rescan runs before the handler is called. If the handler then stops the monitor,
    // the new session makes that rescan's result void.
    if (std::exchange(scanAgain_, false)) {
        scan(std::exchange(scanAgainAfterOpen_, false));
    } else if (afterOpen && !inUse) {
        // The kernel announces an open just before the descriptor appears in the process's
        // table, so a look that came very quickly may have missed it: one more look settles it.
        scan();
    }
    // reported_ is empty after stop, so the first result always reaches the handler, and later
    // ones do only when the answer flips.
    if (reported_ != inUse && onChange_) {
        reported_ = inUse;
        // The handler may stop this monitor from inside the call.
        const auto handler = onChange_;
        handler(inUse);
    }
}

} // namespace quillmere
