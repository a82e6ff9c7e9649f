/*
 * Checks, case by case, that PulseAudioOutput::inferTransport turns the five strings of a
 * SinkFacts into an AudioTransport. A table of labelled cases is looped over, and each label goes
 * into a scoped trace so that a failing expectation names its case.
 */
#include "Quillmere/Platform/Linux/PulseAudioOutput.hpp"

#include <gtest/gtest.h>
#include <vector>

using namespace quillmere;

namespace {

TEST(PulseAudioTransport, ComesFromTheSinkProperties) {
    using Facts = PulseAudioOutput::SinkFacts;
    using T = AudioTransport;
    // Each case pairs a label for the failure trace with the facts passed in and the transport
    // they must yield.
    struct Case {
        const char* label;
        Facts facts;
        AudioTransport expected;
    };
    // Together the rows pin down several rules. "DP1" and "DisplayPort 2" count as a display port,
    // but "dp" inside "dpx" does not, so "pci" then falls back to BuiltIn. An all-capitals
    // "BLUETOOTH" still matches. An empty first string gives Virtual, and an unknown one such as
    // "firewire" gives Unknown.
    const std::vector<Case> cases{
        {"bluetooth headset", {"bluetooth", "headset", "sound", "headset-output", "a2dp-sink"}, T::Bluetooth},
        {"usb headset", {"usb", "headset", "sound", "analog-output", "analog-stereo"}, T::Usb},
        {"usb speakers", {"usb", "", "sound", "analog-output", "analog-stereo"}, T::Usb},
        {"graphics card by port", {"pci", "", "sound", "hdmi-output-0", "hdmi-stereo"}, T::HdmiOrDisplayPort},
        {"graphics card by profile",
         {"pci", "", "sound", "", "output:HDMI-stereo-extra1"},
         T::HdmiOrDisplayPort},
        {"displayport", {"pci", "", "sound", "[Out] DisplayPort 2", ""}, T::HdmiOrDisplayPort},
        {"dp as a word", {"pci", "", "sound", "[Out] DP1", ""}, T::HdmiOrDisplayPort},
        {"dp inside a word", {"pci", "", "sound", "[Out] Speaker-adapter", "headphones-dpx"}, T::BuiltIn},
        {"internal codec",
         {"pci", "internal", "sound", "analog-output-speaker", "analog-stereo"},
         T::BuiltIn},
        {"wired headphone jack",
         {"pci", "headphone", "sound", "analog-output-headphones", ""},
         T::Headphones},
        {"system on a chip", {"platform", "", "sound", "", ""}, T::BuiltIn},
        {"null sink", {"", "", "abstract", "", ""}, T::Virtual},
        {"network sink", {"", "", "sound", "", ""}, T::Virtual},
        {"unknown bus", {"firewire", "", "sound", "", ""}, T::Unknown},
        {"upper case", {"BLUETOOTH", "", "", "", ""}, T::Bluetooth},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ does not stop the loop, so every row is checked, and the trace tells which
        // rows failed.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(PulseAudioOutput::inferTransport(c.facts), c.expected);
    }
}

} // namespace
