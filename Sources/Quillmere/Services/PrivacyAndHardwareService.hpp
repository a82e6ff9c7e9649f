#pragma once

#include "Quillmere/Platform/BrightnessKeys.hpp"
#include "Quillmere/Platform/CalendarSource.hpp"
#include "Quillmere/Platform/CameraMonitor.hpp"
#include "Quillmere/Platform/DefaultsStore.hpp"
#include "Quillmere/Platform/MicrophoneMonitor.hpp"
#include "Quillmere/Platform/Scheduler.hpp"
#include "QuillmereCore/IslandModels.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// What the service reads the desktop through. Every reference must outlive the service.
struct PrivacyAndHardwarePlatform {
    DefaultsStore& defaults;
    Scheduler& scheduler;
    CalendarSource& calendar;
    MicrophoneMonitor& microphone;
    CameraMonitor& camera;
    BrightnessKeys& brightnessKeys;
    // The time zone that says when "today" begins and in which event times are shown, as an
    // Olson name ("Asia/Shanghai"); empty for the system's own.
    std::string timeZone = {};
};

// The desktop's devices and the day's plans: whether a microphone or camera is in use (the
// privacy dots), the brightness keys with the display's level, today's calendar events and the
// user's own to-do list for the schedule page, with its two date headings. Main thread only.
class PrivacyAndHardwareService {
public:
    static constexpr const char* scheduleDefaultsKey = "com.varnholt.quillmere.schedule.v1";
    static constexpr std::size_t maxCalendarEvents = 5;
    // Events that began up to this long ago are still asked for, so a running meeting stays.
    static constexpr double calendarLookBackSeconds = 1800;
    // The colour of an event whose calendar has none.
    static constexpr IslandRGBColor systemBlue{0.0, 122.0 / 255.0, 1.0};

    explicit PrivacyAndHardwareService(PrivacyAndHardwarePlatform platform);
    ~PrivacyAndHardwareService();
    PrivacyAndHardwareService(const PrivacyAndHardwareService&) = delete;
    PrivacyAndHardwareService& operator=(const PrivacyAndHardwareService&) = delete;

    // The brightness assumed before any key says otherwise, and how far one press moves it.
    static constexpr float initialBrightness = 0.72f;
    static constexpr float brightnessStep = 0.0625f;
    static constexpr float minimumBrightness = 0.05f;
    // A desktop sets the backlight a moment after the key; it is read once it has settled.
    static constexpr double backlightSettleSeconds = 0.25;
    // A lost sound server is tried again after this, doubling up to the longest delay.
    static constexpr double firstMicrophoneReconnectDelay = 0.5;
    static constexpr double longestMicrophoneReconnectDelay = 30.0;

    // The stored to-do list: nothing unless the text is a non-empty JSON array of whole items
    // (a half-readable list is no list, and the defaults then stand in without touching what
    // is stored).
    static std::optional<std::vector<ScheduleReminderItem>> decodeSchedule(const std::string& text);

    // Watches the microphone, the cameras and the brightness keys, and the calendars for
    // changes, and reads today's events.
    void start();
    // Stops watching all of them; what was read stays.
    void stop();

    // ---- microphone, camera and brightness ----------------------------------------------------
    const PrivacyIndicatorState& privacyState() const { return privacyState_; }
    // 0.05...1: one step from the last known level per key, and the backlight's own level
    // once it has settled after the keys when there is one to read.
    float estimatedBrightness() const { return estimatedBrightness_; }
    // Asks the microphone and camera watchers to look again (and a lost sound server to be
    // tried again now); a change arrives through onPrivacyChanged.
    void refreshPrivacyIndicators();

    // Whenever the microphone or camera flag changes, never for an unchanged pair.
    std::function<void(const PrivacyIndicatorState&)> onPrivacyChanged;
    // After every brightness key press (repeats of a held key too), with the new level.
    std::function<void(float)> onBrightnessChanged;
    // When the backlight, read once it has settled after the keys, differs from the level last
    // reported: the same press, at its real level.
    std::function<void(float)> onBrightnessCorrected;

    // ---- the to-do list (newest first) -------------------------------------------------------
    const std::vector<ScheduleReminderItem>& scheduleItems() const { return scheduleItems_; }
    // Adds an item at the front; a title of nothing but white space adds nothing.
    void addScheduleTask(const std::string& title, const std::string& timeLabel);
    void toggleScheduleTask(const UUID& id);
    void removeScheduleTask(const UUID& id);

    // ---- today's calendar events --------------------------------------------------------------
    const std::vector<CalendarEventItem>& todayCalendarEvents() const { return todayCalendarEvents_; }
    // A calendar could be read at the last look.
    bool isCalendarAuthorized() const { return isCalendarAuthorized_; }
    // Looks for calendars again (the calendar is ours as soon as one can be read) and reads them.
    void requestCalendarAccess();
    // Reads today's events again if a calendar can be read; the answer comes later through
    // onCalendarEventsChanged.
    void refreshCalendarIfAuthorized();
    void loadTodayCalendarEvents();

    // ---- the schedule page's headings --------------------------------------------------------
    // "3月1日 星期六"
    std::string todayHeaderTitle() const;
    // "农历 " and the date in the Chinese calendar.
    std::string todayLunarSubtitle() const;
    static std::string headerTitle(Date day, const std::string& timeZone);
    static std::string lunarSubtitle(Date day, const std::string& timeZone);

    std::function<void(const std::vector<ScheduleReminderItem>&)> onScheduleChanged;
    // Also when the list stays the same, and when calendars can no longer be read (the list is
    // then kept, but isCalendarAuthorized has turned false).
    std::function<void(const std::vector<CalendarEventItem>&)> onCalendarEventsChanged;

private:
    void startHardware();
    void stopHardware();
    void microphoneChanged(const MicrophoneState& state);
    void scheduleMicrophoneReconnect();
    void cameraChanged(bool inUse);
    void updatePrivacy(PrivacyIndicatorState state);
    void brightnessKeyPressed(BrightnessKey key);
    void backlightSettled();

    void loadSchedule();
    void saveSchedule();
    void scheduleEdited();
    void readCalendar();
    void calendarRead(Date now, CalendarReadResult result);
    std::vector<CalendarEventItem> eventItems(Date now, std::vector<CalendarEvent> events) const;

    DefaultsStore& defaults_;
    Scheduler& scheduler_;
    CalendarSource& calendar_;
    MicrophoneMonitor& microphone_;
    CameraMonitor& camera_;
    BrightnessKeys& brightnessKeys_;
    std::string timeZone_;
    bool hardwareStarted_ = false;
    PrivacyIndicatorState privacyState_;
    float estimatedBrightness_ = initialBrightness;
    double microphoneReconnectDelay_;
    TaskHandle microphoneReconnectTask_;
    // A second look at the backlight shortly after a key, for desktops that set it only then.
    TaskHandle backlightSettleTask_;
    std::vector<ScheduleReminderItem> scheduleItems_;
    std::vector<CalendarEventItem> todayCalendarEvents_;
    bool isCalendarAuthorized_ = false;
    // The read on its way; a newer read replaces (and so cancels) it.
    TaskHandle calendarReadTask_;
};

} // namespace quillmere
