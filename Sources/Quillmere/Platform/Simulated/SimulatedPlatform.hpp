#pragma once

#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Platform/Simulated/InMemoryDefaultsStore.hpp"
#include "Quillmere/Platform/Simulated/ManualScheduler.hpp"
#include "Quillmere/Platform/Simulated/SimulatedApplicationActivator.hpp"
#include "Quillmere/Platform/Simulated/SimulatedApplicationEvents.hpp"
#include "Quillmere/Platform/Simulated/SimulatedArtworkLoader.hpp"
#include "Quillmere/Platform/Simulated/SimulatedAudioOutput.hpp"
#include "Quillmere/Platform/Simulated/SimulatedBluetoothDevices.hpp"
#include "Quillmere/Platform/Simulated/SimulatedBrightnessKeys.hpp"
#include "Quillmere/Platform/Simulated/SimulatedCalendarSource.hpp"
#include "Quillmere/Platform/Simulated/SimulatedCameraMonitor.hpp"
#include "Quillmere/Platform/Simulated/SimulatedClipboard.hpp"
#include "Quillmere/Platform/Simulated/SimulatedDesktopTools.hpp"
#include "Quillmere/Platform/Simulated/SimulatedFileActions.hpp"
#include "Quillmere/Platform/Simulated/SimulatedFileChooser.hpp"
#include "Quillmere/Platform/Simulated/SimulatedGlobalHotKeys.hpp"
#include "Quillmere/Platform/Simulated/SimulatedHttpClient.hpp"
#include "Quillmere/Platform/Simulated/SimulatedKeepAwake.hpp"
#include "Quillmere/Platform/Simulated/SimulatedLoginItem.hpp"
#include "Quillmere/Platform/Simulated/SimulatedMediaKeys.hpp"
#include "Quillmere/Platform/Simulated/SimulatedMediaPlayers.hpp"
#include "Quillmere/Platform/Simulated/SimulatedMicrophoneMonitor.hpp"
#include "Quillmere/Platform/Simulated/SimulatedNotificationServer.hpp"
#include "Quillmere/Platform/Simulated/SimulatedRunningApplications.hpp"
#include "Quillmere/Platform/Simulated/SimulatedScreens.hpp"
#include "Quillmere/Platform/Simulated/SimulatedSoundPlayer.hpp"
#include "Quillmere/Platform/Simulated/SimulatedWindowList.hpp"

#include <memory>

namespace quillmere {

// Everything a store needs, none of it touching the user's desktop or settings: for tests,
// demonstrations and offscreen rendering. One 1440 × 900 screen with a 24-point menu bar,
// no telemetry (every reading fails, so the samples are zero) and no sound server answer
// until a test scripts one.
struct SimulatedPlatform {
    InMemoryDefaultsStore defaults;
    SimulatedScreens screens;
    ManualScheduler scheduler;
    SimulatedApplicationActivator applications;
    SimulatedLoginItem loginItem;
    SimulatedAudioOutput audioOutput;
    SimulatedMediaPlayers mediaPlayers;
    SimulatedRunningApplications runningApplications;
    SimulatedMediaKeys mediaKeys;
    SimulatedArtworkLoader artwork;
    SimulatedHttpClient http;
    SimulatedWindowList windows;
    SimulatedSoundPlayer sound;
    SimulatedClipboard clipboard;
    SimulatedFileActions files;
    SimulatedKeepAwake keepAwake;
    SimulatedDesktopTools desktopTools;
    SimulatedGlobalHotKeys hotKeys;
    SimulatedBluetoothDevices bluetooth;
    SimulatedCalendarSource calendar;
    SimulatedMicrophoneMonitor microphone;
    SimulatedCameraMonitor camera;
    SimulatedBrightnessKeys brightnessKeys;
    SimulatedApplicationEvents applicationEvents;
    SimulatedFileChooser fileChooser;
    SimulatedNotificationServer notifications;
    TelemetrySource telemetry = unavailableTelemetry();
    std::int64_t processID = 4242;

    SimulatedPlatform() {
        screens.setScreens({{1, "内建显示器", Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 876}}}, 1);
    }
    SimulatedPlatform(const SimulatedPlatform&) = delete;
    SimulatedPlatform& operator=(const SimulatedPlatform&) = delete;

    IslandStorePlatform platform() { return platform(scheduler, audioOutput); }
    // The simulated desktop around a real clock and a real sound server, for measurements.
    IslandStorePlatform platform(Scheduler& clock, AudioOutput& output) {
        return platform(clock, output, defaults);
    }
    // The same with the settings kept in a store of the caller's (a real file, for measurements).
    IslandStorePlatform platform(Scheduler& clock, AudioOutput& output, DefaultsStore& settings) {
        IslandStorePlatform result{settings,     screens,   clock,          applications,
                                   loginItem,    output,    mediaPlayers,   runningApplications,
                                   mediaKeys,    artwork,   http,           windows,
                                   sound,        clipboard, files,          keepAwake,
                                   desktopTools, hotKeys,   bluetooth,      calendar,
                                   microphone,   camera,    brightnessKeys, applicationEvents,
                                   fileChooser,  telemetry, processID};
        result.notifications = &notifications;
        return result;
    }

    static TelemetrySource unavailableTelemetry() {
        const auto nothing = [] { return std::optional<std::string>(); };
        return {nothing,
                nothing,
                nothing,
                nothing,
                [](std::string_view) { return false; },
                [] { return Date{}; }};
    }
    // A store on this platform; the platform must outlive it.
    std::unique_ptr<IslandStore> makeStore() { return std::make_unique<IslandStore>(platform()); }
};

} // namespace quillmere
