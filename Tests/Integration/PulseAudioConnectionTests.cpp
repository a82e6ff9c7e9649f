// The output and the microphone watcher on one connection to a PulseAudio server of the test's
// own: the server sees one client, both report, and either may stop or ask for the server again
// without the other losing what it follows. The tests stop the server, which must not disturb
// tests sharing the common one.

#include "MediaIntegrationSupport.hpp"
#include "ProcessSupport.hpp"
#include "Quillmere/Platform/Linux/PulseAudioConnection.hpp"
#include "Quillmere/Platform/Linux/PulseAudioMicrophoneMonitor.hpp"
#include "Quillmere/Platform/Linux/PulseAudioOutput.hpp"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSink = "quillmere_shared_sink";
constexpr const char* kSource = "quillmere_shared_source";

class PulseAudioConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_PROGRAMS("pulseaudio", "pactl", "parecord");
        ASSERT_TRUE(ensureGuiApplication());
        std::string pattern = (fs::temp_directory_path() / "quillmere-shared-pulse-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        server.emplace(dir, std::string("load-module module-null-sink sink_name=") + kSink +
                                "\nload-module module-null-source source_name=" + kSource + "\n");
        ASSERT_TRUE(server->start()) << "the test's sound server did not start";
        connection = std::make_shared<PulseAudioConnection>(server->address());
        output.emplace(connection);
        microphone.emplace(connection);
    }

    void TearDown() override {
        output.reset();
        microphone.reset();
        connection.reset();
        server.reset();
        if (!dir.empty()) {
            fs::remove_all(dir);
        }
    }

    void startOutput() {
        output->start([this](const AudioOutputState& state) { outputStates.push_back(state); });
    }
    void startMicrophone() {
        microphone->start([this](const MicrophoneState& state) { microphoneStates.push_back(state); });
    }

    // Both have given a connected first answer.
    void startBoth() {
        startOutput();
        startMicrophone();
        ASSERT_TRUE(waitUntil([&] { return outputConnected() && microphoneConnected(); }))
            << "no connected answer from the server";
    }

    bool outputConnected() const { return !outputStates.empty() && outputStates.back().connected; }
    bool microphoneConnected() const {
        return !microphoneStates.empty() && microphoneStates.back().connected;
    }
    bool recording() const { return microphoneConnected() && microphoneStates.back().inUse; }
    bool outputAt(float volume) const {
        if (!outputConnected() || outputStates.back().channelVolumes.empty()) {
            return false;
        }
        for (const float channel : outputStates.back().channelVolumes) {
            if (std::abs(channel - volume) > 0.005f) {
                return false;
            }
        }
        return true;
    }

    bool pactl(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "pactl");
        const auto result = runProcess(arguments, {{"PULSE_SERVER", server->address()}});
        return result && result->exitStatus == 0;
    }

    // The clients that this test's process has on the server, or -1 when pactl fails.
    int ownClients() const {
        const auto result = runProcess({"pactl", "list", "clients"}, {{"PULSE_SERVER", server->address()}});
        if (!result || result->exitStatus != 0) {
            return -1;
        }
        const std::string ours = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
        int count = 0;
        for (auto at = result->out.find(ours); at != std::string::npos; at = result->out.find(ours, at + 1)) {
            ++count;
        }
        return count;
    }

    // A recording from the null source that runs until it is reset.
    std::unique_ptr<ChildProcess> record() const {
        Environment environment({{"PULSE_SERVER", server->address()}});
        SpawnOptions options;
        options.envp = environment.get();
        auto recorder =
            std::make_unique<ChildProcess>(spawnProcess({"parecord", "--raw", "-d", kSource}, options));
        EXPECT_TRUE(recorder->started());
        return recorder;
    }

    fs::path dir;
    std::optional<PrivatePulseServer> server;
    std::shared_ptr<PulseAudioConnection> connection;
    std::optional<PulseAudioOutput> output;
    std::optional<PulseAudioMicrophoneMonitor> microphone;
    std::vector<AudioOutputState> outputStates;
    std::vector<MicrophoneState> microphoneStates;
};

TEST_F(PulseAudioConnectionTest, BothFollowTheServerOnOneClientAndEitherMayStop) {
    ASSERT_NO_FATAL_FAILURE(startBoth());
    EXPECT_EQ(ownClients(), 1);
    ASSERT_TRUE(pactl({"set-sink-volume", kSink, "30%"}));
    EXPECT_TRUE(waitUntil([&] { return outputAt(0.30f); })) << "the volume change";
    {
        const auto recorder = record();
        EXPECT_TRUE(waitUntil([&] { return recording(); })) << "parecord on the null source";
    }
    EXPECT_TRUE(waitUntil([&] { return microphoneConnected() && !recording(); })) << "parecord stopped";

    // The output leaves; the microphone keeps its context and nothing reaches the output. The
    // sink changes before the recording starts, so a report the output still got would be here
    // by the time the recording is seen.
    output->stop();
    const auto outputReports = outputStates.size();
    ASSERT_TRUE(pactl({"set-sink-volume", kSink, "40%"}));
    {
        const auto recorder = record();
        EXPECT_TRUE(waitUntil([&] { return recording(); })) << "the microphone without the output";
    }
    EXPECT_EQ(outputStates.size(), outputReports);
    EXPECT_EQ(ownClients(), 1);

    // The output comes back on the same client; then the microphone leaves.
    startOutput();
    ASSERT_TRUE(waitUntil([&] { return outputStates.size() > outputReports && outputAt(0.40f); }))
        << "a first answer after the new start";
    microphone->stop();
    ASSERT_TRUE(pactl({"set-sink-volume", kSink, "60%"}));
    EXPECT_TRUE(waitUntil([&] { return outputAt(0.60f); })) << "the output without the microphone";
    EXPECT_EQ(ownClients(), 1);

    // The last one to leave closes the connection.
    output->stop();
    EXPECT_TRUE(waitUntil([&] { return ownClients() == 0; }));
}

TEST_F(PulseAudioConnectionTest, AServerThatReturnsIsBackForBothWhenEitherAsks) {
    ASSERT_NO_FATAL_FAILURE(startBoth());
    server->stop();
    ASSERT_TRUE(waitUntil([&] { return !outputConnected() && !microphoneConnected(); }))
        << "both hear that the server went";

    ASSERT_TRUE(server->start());
    // Only the microphone asks; the output's answer comes from the same new connection.
    microphone->connect();
    ASSERT_TRUE(waitUntil([&] { return outputConnected() && microphoneConnected(); }, 20000))
        << "both are back";
    EXPECT_EQ(ownClients(), 1);
    ASSERT_TRUE(pactl({"set-sink-volume", kSink, "45%"}));
    EXPECT_TRUE(waitUntil([&] { return outputAt(0.45f); })) << "the output follows the new server";
    const auto recorder = record();
    EXPECT_TRUE(waitUntil([&] { return recording(); })) << "the microphone follows the new server";
}

} // namespace
