#pragma once

#include <iosfwd>
#include <string>

namespace quillmere {

struct IslandLaunch {
    // Whether the manager window opens once the island is up: a user who starts the program
    // gets the window, a session that starts it at login does not.
    bool openManager = true;
};

// The interactive island: one per desktop session. Creates the store on the Linux platform,
// starts it, puts the panel and the tray icon up and runs the event loop until the user quits.
// A second launch hands over to the island that already runs (which opens its manager window,
// unless the second launch also comes from the session start) and exits 0. The island runs on
// Wayland where the compositor offers a layer shell and on X11 otherwise; QUILLMERE_BACKEND
// (wayland or x11) asks for one. Without a display it can run on, it says so in one line on
// `err` and returns 1.
int runInteractiveIsland(int argc, char** argv, IslandLaunch launch, std::ostream& err);

// The names the desktop knows the application by, set once the application object exists.
// "Quillmere" is what the tray shows and reads out for the status item (its title and id);
// the launcher entry is quillmere.desktop. No display name: Qt would append it to every
// window's title ("… — Quillmere"), and the windows' titles are to be read as they are.
void nameApplication();

// `quillmere --state`: prints the running island's state; 1 with one line on `err` when none runs.
int printRunningIslandState(std::ostream& out, std::ostream& err);
// `quillmere --demo NAME`: asks the running island to show one demonstration.
int runRunningIslandDemo(const std::string& name, std::ostream& err);

} // namespace quillmere
