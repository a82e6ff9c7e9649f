#include "ProcessSupport.hpp"
#include "QuillmereCore/SelfCheckReport.hpp"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>

using namespace quillmere;
using namespace quillmere::testing;

namespace {

class SelfCheckProcess : public ::testing::Test {
protected:
    // No display server: the report must not take a screen from Qt's offscreen platform.
    static std::map<std::string, std::optional<std::string>> headless() {
        return {
            {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", "offscreen"}};
    }
};

// Every line of the report in order, with the values replaced by their kind, so the layout is
// checked byte for byte while the machine-dependent numbers may vary.
std::string shapeOf(const std::string& text) {
    static const std::regex number(R"(: -?(0|[1-9][0-9]*)(\.[0-9]+)?(e[-+]?[0-9]+)?(,?)$)");
    static const std::regex date(R"(: "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"(,?)$)");
    std::string shape;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        line = std::regex_replace(line, number, ": N$4");
        line = std::regex_replace(line, date, ": D$1");
        shape += line + "\n";
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return shape;
}

} // namespace

// Puts the shared default sink back as the other tests expect it. Only this test changes it,
// since ctest runs tests side by side against one server.
struct DefaultSinkRestorer {
    ~DefaultSinkRestorer() {
        runProcess({"pactl", "set-sink-volume", "quillmere_test_sink", "100%"});
        runProcess({"pactl", "set-sink-mute", "quillmere_test_sink", "0"});
    }
};

TEST_F(SelfCheckProcess, ReportsTheDefaultSinkWithTheExactLayout) {
    QUILLMERE_REQUIRE_TEST_SERVICE("QUILLMERE_TEST_PULSE", "PulseAudio server");
    const DefaultSinkRestorer restorer;
    ASSERT_EQ(runProcess({"pactl", "set-sink-volume", "quillmere_test_sink", "30%"})->exitStatus, 0);
    ASSERT_EQ(runProcess({"pactl", "set-sink-mute", "quillmere_test_sink", "1"})->exitStatus, 0);

    for (const char* flag : {"--self-check", "--dump-state"}) {
        const auto result = runProcess({QUILLMERE_BINARY, flag}, headless());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitStatus, 0);
        EXPECT_EQ(result->err, "");
        EXPECT_EQ(shapeOf(result->out), "{\n"
                                        "  \"currentVolume\" : N,\n"
                                        "  \"defaultAudioDevice\" : \"Quillmere-Test-Sink\",\n"
                                        "  \"isMuted\" : true,\n"
                                        "  \"menuBarHeight\" : N,\n"
                                        "  \"screenHeight\" : N,\n"
                                        "  \"screenWidth\" : N,\n"
                                        "  \"telemetry\" : {\n"
                                        "    \"appMemoryFootprintMB\" : N,\n"
                                        "    \"cpuUsageRatio\" : N,\n"
                                        "    \"downloadBytesPerSec\" : N,\n"
                                        "    \"memoryUsageRatio\" : N,\n"
                                        "    \"timestamp\" : D,\n"
                                        "    \"totalMemoryGB\" : N,\n"
                                        "    \"uploadBytesPerSec\" : N,\n"
                                        "    \"usedMemoryGB\" : N\n"
                                        "  },\n"
                                        "  \"timestamp\" : D\n"
                                        "}\n")
            << result->out;
        const auto report = SelfCheckReport::fromJSON(*json::parse(result->out));
        ASSERT_TRUE(report);
        EXPECT_NEAR(report->currentVolume, 0.3, 0.005);
        EXPECT_NE(result->out.find("\"screenWidth\" : 1440,"), std::string::npos);
        EXPECT_NE(result->out.find("\"screenHeight\" : 900,"), std::string::npos);
        EXPECT_NE(result->out.find("\"menuBarHeight\" : 0,"), std::string::npos);
        EXPECT_GT(report->telemetry.totalMemoryGB, 0);
    }
}

TEST_F(SelfCheckProcess, WithNoServerTheReportStillPrintsTheDefaults) {
    auto environment = headless();
    environment["PULSE_SERVER"] = "unix:/nonexistent/quillmere/native";
    const auto result = runProcess({QUILLMERE_BINARY, "--self-check"}, environment);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus, 0);
    const auto report = SelfCheckReport::fromJSON(*json::parse(result->out));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->defaultAudioDevice, "无输出设备");
    EXPECT_EQ(report->currentVolume, 0);
    EXPECT_FALSE(report->isMuted);
    EXPECT_NE(result->out.find("\"currentVolume\" : 0,"), std::string::npos);
}

// The snapshot flag winning over the report is covered where the snapshots are.
TEST_F(SelfCheckProcess, TheInteractiveModeWithoutADisplaySaysWhyAndFails) {
    const auto result = runProcess({QUILLMERE_BINARY}, headless());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus, 1);
    EXPECT_EQ(result->out, "");
    EXPECT_EQ(result->err.rfind("quillmere: ", 0), 0u) << result->err;
    EXPECT_EQ(std::count(result->err.begin(), result->err.end(), '\n'), 1) << result->err;
}

TEST_F(SelfCheckProcess, TakesTheScreenFromARealXServer) {
    // The report also asks the audio server: the private one, never the user's.
    QUILLMERE_REQUIRE_TEST_SERVICE("QUILLMERE_TEST_PULSE", "PulseAudio server");
    QUILLMERE_REQUIRE_PROGRAMS("Xvfb");
    PrivateXServer server("1280x720x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    auto environment = headless();
    environment["DISPLAY"] = server.display();
    environment["QT_QPA_PLATFORM"] = std::nullopt;
    const auto result = runProcess({QUILLMERE_BINARY, "--self-check"}, environment);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus, 0) << result->err;
    const auto report = SelfCheckReport::fromJSON(*json::parse(result->out));
    ASSERT_TRUE(report) << result->out;
    EXPECT_EQ(report->screenWidth, 1280);
    EXPECT_EQ(report->screenHeight, 720);
    EXPECT_EQ(report->menuBarHeight, 0);

    // A display that does not answer falls back instead of aborting inside Qt.
    environment["DISPLAY"] = ":31999";
    const auto unreachable = runProcess({QUILLMERE_BINARY, "--self-check"}, environment);
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(unreachable->exitStatus, 0) << unreachable->err;
    EXPECT_EQ(SelfCheckReport::fromJSON(*json::parse(unreachable->out))->screenWidth, 1440);
}
