// Cameras as nodes of a temporary device directory: a child process that holds "video0" open
// (as its standard input) is a program using the camera.

#include "MediaIntegrationSupport.hpp"
#include "ProcessSupport.hpp"
#include "Quillmere/Platform/Linux/InotifyCameraMonitor.hpp"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary directory whose "video0" and "media0" are empty regular files,
// not devices. The monitor is built over that directory with "/proc" as its process table. Every
// answer it reports is appended to `answers`.
class InotifyCameraMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // `holdOpen` spawns `sleep 60`, so the tests cannot run without it.
        QUILLMERE_REQUIRE_PROGRAMS("sleep");
        ASSERT_TRUE(ensureGuiApplication());
        std::string pattern = (fs::temp_directory_path() / "quillmere-cameras-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, so `pattern` then holds the created
        // directory's path. It returns null on failure.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        makeNode("video0");
        makeNode("media0");
    }
    void TearDown() override {
        // The monitor goes first. Its callback writes into this fixture's `answers`, and it was
        // built on the directory removed below.
        monitor.reset();
        if (!dir.empty()) {
            fs::remove_all(dir);
        }
    }

    // Writing an empty string creates or truncates the file, leaving an empty node of that name.
    void makeNode(const std::string& name) const { std::ofstream(dir / name) << ""; }

    void start(InotifyCameraMonitor::CapabilityQuery query = InotifyCameraMonitor::videoCapabilities) {
        // Kept in an optional so each test can build it with its own capability query, and
        // TearDown or a test can destroy it early.
        monitor.emplace(dir.string(), "/proc", std::move(query));
        monitor->start([this](bool inUse) { answers.push_back(inUse); });
        // Blocks until the first answer arrives, so a test can compare `answers` to {false}
        // straight after start.
        ASSERT_TRUE(waitUntil([&] { return !answers.empty(); })) << "no first answer";
    }

    // A process that holds the node open until it is reset.
    std::unique_ptr<ChildProcess> holdOpen(const std::string& name) const {
        const std::string path = (dir / name).string();
        SpawnOptions options;
        // `c_str` points into the local `path`, which lives until spawnProcess has returned. The
        // child gets the node as its standard input.
        options.stdinPath = path.c_str();
        auto holder = std::make_unique<ChildProcess>(spawnProcess({"sleep", "60"}, options));
        EXPECT_TRUE(holder->started());
        return holder;
    }

    // The newest answer is the current state; before any answer the camera counts as free.
    bool inUse() const { return !answers.empty() && answers.back(); }

    fs::path dir;
    std::optional<InotifyCameraMonitor> monitor;
    std::vector<bool> answers;
};

TEST_F(InotifyCameraMonitorTest, AnotherProcessHoldingANodeOpenCountsUntilItCloses) {
    start();
    EXPECT_EQ(answers, std::vector<bool>{false});
    auto holder = holdOpen("video0");
    EXPECT_TRUE(waitUntil([&] { return inUse(); }));
    holder.reset();
    EXPECT_TRUE(waitUntil([&] { return !inUse(); }));
    // The exact sequence checks that no repeated answer came between the changes.
    EXPECT_EQ(answers, (std::vector<bool>{false, true, false})) << "one answer per change";
}

// V4L2 capability sets as drivers report them.
constexpr std::uint32_t kWebcam = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
// A memory-to-memory multi-planar device without the plain capture flag, which the cases below
// expect not to count as a camera.
constexpr std::uint32_t kDecoder = V4L2_CAP_VIDEO_M2M_MPLANE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;

TEST(InotifyCameraCapabilities, OnlyNodesThatCaptureVideoAreCameras) {
    struct Case {
        const char* what;
        std::uint32_t capabilities;
        bool camera;
    };
    const Case cases[] = {
        {"a webcam", kWebcam, true},
        {"a multi-planar capture device", V4L2_CAP_VIDEO_CAPTURE_MPLANE | V4L2_CAP_STREAMING, true},
        {"a hardware decoder", kDecoder, false},
        {"a single-planar encoder", V4L2_CAP_VIDEO_M2M | V4L2_CAP_STREAMING, false},
        {"a codec that predates the memory-to-memory flag", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_OUTPUT,
         false},
        {"a webcam's metadata node", V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING, false},
        {"a radio tuner", V4L2_CAP_TUNER | V4L2_CAP_RADIO, false},
    };
    // The decision rests on the flags alone. For example, capture plus output counts as a codec,
    // not a camera.
    for (const auto& c : cases) {
        EXPECT_EQ(InotifyCameraMonitor::isCapture(c.capabilities), c.camera) << c.what;
    }
}

TEST_F(InotifyCameraMonitorTest, AVideoCodecHeldOpenIsNoCamera) {
    makeNode("video1");
    makeNode("video2");
    // "video2" has no entry, so the query answers nullopt for it, as for a node whose capabilities
    // cannot be read.
    const std::map<std::string, std::uint32_t> capabilities = {{"video0", kWebcam}, {"video1", kDecoder}};
    std::vector<std::string> asked;
    start([&](const std::string& path) -> std::optional<std::uint32_t> {
        const std::string name = fs::path(path).filename().string();
        asked.push_back(name);
        const auto found = capabilities.find(name);
        return found == capabilities.end() ? std::nullopt : std::optional(found->second);
    });
    // Sorted so the test makes no claim on the order of queries. Only "video" nodes are expected;
    // media0 is never asked.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"video0", "video1", "video2"}));

    // A player decodes in hardware throughout; a call opens the camera and ends.
    auto player = holdOpen("video1");
    auto call = holdOpen("video0");
    ASSERT_TRUE(waitUntil([&] { return inUse(); }));
    call.reset();
    EXPECT_TRUE(waitUntil([&] { return !inUse(); }));
    // The decoder held open throughout adds no `true`.
    EXPECT_EQ(answers, (std::vector<bool>{false, true, false}));

    // A node whose capabilities cannot be asked for may be a camera.
    auto unknown = holdOpen("video2");
    EXPECT_TRUE(waitUntil([&] { return inUse(); }));
    // The query captures `capabilities` and `asked` by reference. The monitor must go while those
    // locals still exist.
    monitor.reset(); // before the query's tables go
}

TEST_F(InotifyCameraMonitorTest, ACameraPluggedInAfterStartIsWatched) {
    start();
    // The node appears only after the first scan, so only a watch on the directory can pick it up.
    makeNode("video2");
    auto holder = holdOpen("video2");
    EXPECT_TRUE(waitUntil([&] { return inUse(); }));
    holder.reset();
    EXPECT_TRUE(waitUntil([&] { return !inUse(); }));
}

TEST_F(InotifyCameraMonitorTest, OurOwnOpenNodesAndOtherDevicesDoNotCount) {
    // Close-on-exec, or the children started below would hold it too.
    const int ours = ::open((dir / "video0").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(ours, 0);
    auto other = holdOpen("media0");
    start();
    // Neither our own open node nor another process holding the non-video media0 counts.
    EXPECT_EQ(answers, std::vector<bool>{false});
    // A camera someone else opens and closes again: its close must give false although we
    // and the other device are still open.
    auto holder = holdOpen("video0");
    ASSERT_TRUE(waitUntil([&] { return inUse(); }));
    holder.reset();
    EXPECT_TRUE(waitUntil([&] { return !inUse(); }));
    // Our pid is passed as the one to ignore. With the holder gone, only our descriptor and
    // media0's holder remain.
    EXPECT_FALSE(
        InotifyCameraMonitor::isHeldByAnotherProcess(fs::canonical(dir).string(), "/proc", ::getpid()));
    ::close(ours);
}

TEST_F(InotifyCameraMonitorTest, AMissingDirectoryOrProcessTableMeansNoCameraInUse) {
    auto holder = holdOpen("video0");
    const auto canonical = fs::canonical(dir).string();
    // Polled because the spawned child may not have opened its standard input yet.
    ASSERT_TRUE(waitUntil(
        [&] { return InotifyCameraMonitor::isHeldByAnotherProcess(canonical, "/proc", ::getpid()); }));
    // A process table directory that does not exist gives false rather than an error.
    EXPECT_FALSE(
        InotifyCameraMonitor::isHeldByAnotherProcess(canonical, (dir / "no-proc").string(), ::getpid()));
    // The default capability query is used. A missing device directory still yields one answer,
    // false.
    InotifyCameraMonitor missing((dir / "no-dev").string(), "/proc");
    std::vector<bool> missingAnswers;
    missing.start([&](bool inUse) { missingAnswers.push_back(inUse); });
    EXPECT_TRUE(waitUntil([&] { return !missingAnswers.empty(); }));
    EXPECT_EQ(missingAnswers, std::vector<bool>{false});
}

} // namespace
