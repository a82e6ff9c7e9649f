#pragma once

#include "Quillmere/Platform/CameraMonitor.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QSocketNotifier;

namespace quillmere {

// Cameras as video4linux device nodes ("video0", "video1"...) in a device directory. inotify
// says when a node is opened or closed, or when one appears (a camera plugged in); each time, a
// look through /proc/<pid>/fd on a worker thread confirms whether a process other than this one
// holds a node open, and the answer is posted to the thread that called start(), which must run
// a Qt event loop. Processes of other users cannot be looked into and so do not count.
//
// Only nodes that capture video are cameras: the same kind of node also serves hardware video
// decoders and encoders (memory to memory), which a video player holds open. A node whose
// capabilities cannot be asked for still counts.
class InotifyCameraMonitor final : public CameraMonitor {
public:
    // A node's V4L2 capabilities (the device's own when the driver tells them apart from the
    // whole card's); nothing when they cannot be asked for.
    using CapabilityQuery = std::function<std::optional<std::uint32_t>(const std::string& path)>;

    explicit InotifyCameraMonitor(std::string deviceDirectory = "/dev", std::string procRoot = "/proc",
                                  CapabilityQuery queryCapabilities = videoCapabilities);
    ~InotifyCameraMonitor() override;
    InotifyCameraMonitor(const InotifyCameraMonitor&) = delete;
    InotifyCameraMonitor& operator=(const InotifyCameraMonitor&) = delete;

    void start(ChangeHandler onChange) override;
    void stop() override;
    void refresh() override;

    // Whether a process other than `ownPid` holds a video node of `deviceDirectory` (which must
    // be canonical) open, as the process table under `procRoot` shows; with `nodes`, only one
    // of those. Reads the file system.
    static bool isHeldByAnotherProcess(const std::string& deviceDirectory, const std::string& procRoot,
                                       long ownPid, const std::optional<std::set<std::string>>& nodes = {});

    // VIDIOC_QUERYCAP on the node, opened without blocking and closed again.
    static std::optional<std::uint32_t> videoCapabilities(const std::string& path);
    // Whether a node with these capabilities captures video: one that captures and neither is
    // a memory-to-memory device nor takes video in (a codec captures only what it was given).
    static bool isCapture(std::uint32_t capabilities);

private:
    void watchNode(const std::string& name);
    void readEvents();
    void scan(bool afterOpen = false);
    void scanned(std::uint64_t session, bool inUse, bool afterOpen);

    const std::string deviceDirectory_;
    const std::string procRoot_;
    std::string canonicalDirectory_;
    ChangeHandler onChange_;
    int inotify_ = -1;
    int directoryWatch_ = -1;
    CapabilityQuery queryCapabilities_;
    std::map<int, std::string> nodeWatches_; // watch → node name
    std::set<std::string> cameraNodes_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::optional<bool> reported_;
    bool scanning_ = false;
    bool scanAgain_ = false;
    bool scanAgainAfterOpen_ = false;
    std::uint64_t session_ = 0;
    // Answers of scans still running when this object goes find it expired.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quillmere
