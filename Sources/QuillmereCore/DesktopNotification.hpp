#pragma once

#include "QuillmereCore/Date.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// A notification's picture, scaled down to icon size and kept as 8-bit RGBA rows without
// padding (4 × width bytes per row).
struct NotificationImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    friend bool operator==(const NotificationImage&, const NotificationImage&) = default;

    // The largest side kept: senders hand over photos, the banner shows an icon.
    static constexpr int maxSide = 96;

    // The raw `image-data` hint (width, height, rowstride, has-alpha, bits per sample, channels,
    // bytes) as an icon, or nothing when its numbers do not describe its bytes: a size or stride
    // that is zero, negative or too small for a row, channels other than 3 (no alpha) or 4
    // (alpha), samples other than 8 bits, or fewer bytes than the rows need.
    static std::shared_ptr<const NotificationImage>
    fromImageData(std::int32_t width, std::int32_t height, std::int32_t rowstride, bool hasAlpha,
                  std::int32_t bitsPerSample, std::int32_t channels, const std::vector<std::uint8_t>& bytes);
};

// One run of body text with the styles the banner draws: bold, italic, underline. Links
// arrive as their text, images not at all.
struct NotificationTextRun {
    std::string text;
    bool bold = false;
    bool italic = false;
    bool underline = false;

    friend bool operator==(const NotificationTextRun&, const NotificationTextRun&) = default;
};

// The body's markup as styled runs. Only b, i and u style; a's text stays, img and every other
// tag drop out (their text stays); entities (&amp; &lt; &gt; &quot; &apos; and numeric ones)
// become characters; a tag that never closes is taken as text. At most `maxBytes` bytes of
// text survive, cut on a character boundary.
std::vector<NotificationTextRun> parseNotificationMarkup(std::string_view markup, std::size_t maxBytes);
// The runs' text joined without styles.
std::string plainText(const std::vector<NotificationTextRun>& runs);

enum class NotificationUrgency { low, normal, critical };

// One button of a notification: the key reported back when it is pressed, and its label.
struct NotificationAction {
    std::string key;
    std::string label;

    friend bool operator==(const NotificationAction&, const NotificationAction&) = default;
};

// How a notification was closed, in the numbers the bus reports.
enum class NotificationCloseReason : std::uint32_t {
    expired = 1,
    dismissed = 2,
    closedByCall = 3,
    undefined = 4,
};

// A desktop notification as the island keeps and shows it.
struct DesktopNotification {
    std::uint32_t id = 0;
    std::string appName;
    std::string summary;
    std::vector<NotificationTextRun> body;
    std::vector<NotificationAction> actions; // "default" among them runs on a tap
    NotificationUrgency urgency = NotificationUrgency::normal;
    // Seconds on show; nothing: until the user closes it.
    std::optional<double> duration;
    bool isTransient = false; // never enters the history
    bool isResident = false;  // stays after an action, until closed
    // Where the icon comes from, tried in this order.
    std::shared_ptr<const NotificationImage> image;
    std::string imagePath; // a file path
    std::string iconName;  // a theme icon name
    std::string desktopEntry;
    std::optional<std::string> soundName;
    bool suppressSound = false;
    Date receivedAt;

    // The actions other than "default", as buttons (at most three).
    std::vector<NotificationAction> buttons() const;
    bool hasDefaultAction() const;

    friend bool operator==(const DesktopNotification&, const DesktopNotification&) = default;
};

// Who shows the session's desktop notifications.
struct NotificationServerStatus {
    enum class State {
        off,         // not asked to serve
        serving,     // the island holds the name
        otherServer, // another program holds it; the island waits for it to leave
        unavailable, // no session bus
    };
    State state = State::off;
    // The other program's name, as it reports itself (or its bus name when it does not).
    std::string otherServer;

    friend bool operator==(const NotificationServerStatus&, const NotificationServerStatus&) = default;
};

// How long a banner stays: −1 (or any other negative value) is the server's choice of 5
// seconds, 0 never expires, else the milliseconds given. A critical one stays until dismissed.
std::optional<double> notificationDuration(std::int32_t expireTimeout, NotificationUrgency urgency);

// Texts longer than these are cut: the banner shows two lines and the history keeps a few.
inline constexpr std::size_t notificationSummaryMaxBytes = 512;
inline constexpr std::size_t notificationBodyMaxBytes = 4096;
inline constexpr std::size_t notificationMaxActions = 8;

} // namespace quillmere
