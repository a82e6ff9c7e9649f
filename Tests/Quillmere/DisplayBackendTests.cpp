#include "Quillmere/Platform/Linux/DisplayBackend.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace quillmere;

TEST(DisplayBackend, TheChoiceFollowsWhatTheDesktopOffersAndSaysWhyInOneLine) {
    constexpr auto wayland = DisplayBackend::wayland;
    constexpr auto x11 = DisplayBackend::x11;
    struct Case {
        const char* name;
        std::optional<std::string> forced;
        bool waylandDisplay;
        bool layerShell;
        bool xDisplay;
        std::optional<DisplayBackend> expected;
        // What the one line names; nullptr: no line at all.
        const char* note;
    };
    const Case cases[] = {
        {"an X11 session", {}, false, false, true, x11, nullptr},
        {"a compositor with a layer shell", {}, true, true, true, wayland, nullptr},
        {"... and no XWayland", {}, true, true, false, wayland, nullptr},
        {"a compositor without a layer shell, with XWayland", {}, true, false, true, x11, "layer shell"},
        {"a compositor without a layer shell, no XWayland", {}, true, false, false, std::nullopt, "display"},
        {"no display at all", {}, false, false, false, std::nullopt, "display"},
        {"X11 asked for under a layer shell", "x11", true, true, true, x11, nullptr},
        {"X11 asked for, no X display", "x11", true, true, false, std::nullopt, "X display"},
        {"Wayland asked for", "wayland", true, true, false, wayland, nullptr},
        {"Wayland asked for, no layer shell", "wayland", true, false, true, x11, "layer shell"},
        {"Wayland asked for, no Wayland display", "wayland", false, false, true, x11, "WAYLAND_DISPLAY"},
        {"Wayland asked for, nothing there", "wayland", false, false, false, std::nullopt, "display"},
        {"a backend that does not exist", "mir", true, true, true, std::nullopt, "QUILLMERE_BACKEND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int layerShellProbes = 0;
        DisplayOffer offer;
        offer.forced = c.forced;
        offer.waylandDisplaySet = c.waylandDisplay;
        offer.waylandOffersLayerShell = [&] {
            ++layerShellProbes;
            return c.layerShell;
        };
        offer.x11Reachable = [&] { return c.xDisplay; };
        const DisplayBackendChoice choice = chooseDisplayBackend(offer);
        EXPECT_EQ(choice.backend, c.expected);
        if (c.note == nullptr) {
            EXPECT_EQ(choice.note, "");
        } else {
            EXPECT_NE(choice.note.find(c.note), std::string::npos) << choice.note;
            EXPECT_EQ(std::count(choice.note.begin(), choice.note.end(), '\n'), 1) << choice.note;
            EXPECT_EQ(choice.note.back(), '\n');
        }
        // Each probe opens a connection: only a Wayland display is asked, and only when X11 is
        // not what the user asked for.
        EXPECT_LE(layerShellProbes, c.waylandDisplay && c.forced != "x11" && c.forced != "mir" ? 1 : 0);
    }
}
