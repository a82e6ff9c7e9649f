#include "Quillmere/Platform/Simulated/SimulatedAudioHardware.hpp"
#include "Quillmere/Services/CoreAudioMonitor.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <utility>
#include <vector>

using namespace quillmere;

namespace {

using Value = SimulatedAudioHardware::Value;
constexpr SimulatedAudioHardware::Failing kFailing;

constexpr AudioDeviceID kSpeakers = 7;
constexpr AudioPropertyAddress kName{AudioDeviceProperty::Name, 0};
constexpr AudioPropertyAddress kMainVolume{AudioDeviceProperty::VirtualMainVolume, 0};
constexpr AudioPropertyAddress kScalar0{AudioDeviceProperty::VolumeScalar, 0};
constexpr AudioPropertyAddress kScalar1{AudioDeviceProperty::VolumeScalar, 1};
constexpr AudioPropertyAddress kScalar2{AudioDeviceProperty::VolumeScalar, 2};
constexpr AudioPropertyAddress kMute{AudioDeviceProperty::Mute, 0};
constexpr AudioPropertyAddress kRunning{AudioDeviceProperty::IsRunningSomewhere, 0};

struct Reading {
    AudioDeviceID device;
    std::string name;
    float volume;
    bool muted;
    bool running;
};

struct Case {
    const char* label;
    std::vector<std::pair<AudioPropertyAddress, Value>> properties; // of kSpeakers
    Reading expected;
    AudioDeviceID defaultDevice = kSpeakers;
    bool defaultDeviceFails = false;
};

const std::vector<std::pair<AudioPropertyAddress, Value>> kFullDevice{
    {kName, std::string("Speakers")}, {kMainVolume, 0.3f}, {kScalar0, 0.9f}, {kMute, 1u}, {kRunning, 1u}};

TEST(CoreAudioMonitorReaders, FollowTheFallbacksAndDefaults) {
    const std::vector<Case> cases{
        {"no default device", kFullDevice, {0, "无输出设备", 0.0f, false, false}, kNoAudioDevice},
        {"default device unknown", kFullDevice, {0, "无输出设备", 0.0f, false, false}, kSpeakers, true},
        {"a complete device", kFullDevice, {kSpeakers, "Speakers", 0.3f, true, true}},
        {"default device that has gone", {}, {9, "默认输出设备", 0.5f, false, false}, 9},
        {"a device without properties", {}, {kSpeakers, "默认输出设备", 0.5f, false, false}},
        {"properties that fail to read",
         {{kName, kFailing}, {kMute, kFailing}, {kRunning, kFailing}},
         {kSpeakers, "默认输出设备", 0.5f, false, false}},
        {"an empty name", {{kName, std::string()}}, {kSpeakers, "默认输出设备", 0.5f, false, false}},
        {"main volume unreadable",
         {{kMainVolume, kFailing}, {kScalar0, 0.6f}, {kScalar1, 0.1f}},
         {kSpeakers, "默认输出设备", 0.6f, false, false}},
        {"element 0 unreadable",
         {{kScalar0, kFailing}, {kScalar1, 0.2f}, {kScalar2, 0.7f}},
         {kSpeakers, "默认输出设备", 0.2f, false, false}},
        {"only element 2", {{kScalar2, 0.8f}}, {kSpeakers, "默认输出设备", 0.8f, false, false}},
        {"no volume readable",
         {{kMainVolume, kFailing}, {kScalar0, kFailing}, {kScalar1, kFailing}, {kScalar2, kFailing}},
         {kSpeakers, "默认输出设备", 0.5f, false, false}},
        {"too loud", {{kMainVolume, 1.2f}}, {kSpeakers, "默认输出设备", 1.0f, false, false}},
        {"below silence", {{kScalar1, -0.25f}}, {kSpeakers, "默认输出设备", 0.0f, false, false}},
        {"not a number",
         {{kMainVolume, std::numeric_limits<float>::quiet_NaN()}, {kScalar0, 0.4f}},
         {kSpeakers, "默认输出设备", 0.4f, false, false}},
        {"any non-zero flag counts",
         {{kMute, 2u}, {kRunning, 0u}},
         {kSpeakers, "默认输出设备", 0.5f, true, false}},
        {"running but not muted",
         {{kMute, 0u}, {kRunning, 5u}},
         {kSpeakers, "默认输出设备", 0.5f, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SimulatedAudioHardware hardware;
        hardware.addDevice(kSpeakers);
        for (const auto& [address, value] : c.properties) {
            hardware.setProperty(kSpeakers, address, value);
        }
        hardware.setDefaultOutputDevice(c.defaultDevice);
        hardware.setDefaultOutputDeviceFailing(c.defaultDeviceFails);

        const auto device = CoreAudioMonitor::readDefaultOutputDeviceID(hardware);
        EXPECT_EQ(device, c.expected.device);
        EXPECT_EQ(CoreAudioMonitor::readDeviceName(hardware, device), c.expected.name);
        EXPECT_FLOAT_EQ(CoreAudioMonitor::readVolume(hardware, device), c.expected.volume);
        EXPECT_EQ(CoreAudioMonitor::readMute(hardware, device), c.expected.muted);
        EXPECT_EQ(CoreAudioMonitor::readIsRunning(hardware, device), c.expected.running);
    }
}

} // namespace
