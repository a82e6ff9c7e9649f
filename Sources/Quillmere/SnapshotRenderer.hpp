#pragma once

#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Platform/Simulated/SimulatedPlatform.hpp"

#include <QSize>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmere {

// Why a run of the renderer stopped: its directory could not be made or a picture could not
// be written. what() is the description the entry point prints.
class SnapshotRenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The reference pictures of the island in its characteristic states, drawn offscreen. Each
// picture has a store of its own on a simulated desktop of its own: nothing of the user's
// settings, services or displays takes part, and the clock is fixed, so two runs write the
// same bytes.
struct SnapshotRenderer {
    // The pictures are those of a high-density screen.
    static constexpr double pixelsPerPoint = 2;
    // Run time the views and the store get before each picture is taken, on virtual time.
    static constexpr double settleSeconds = 0.2;
    // The strip drawn behind the island, and the menu bar the stores' screen reports, so a
    // notch-mounted island is exactly as high as the strip.
    static constexpr double menuBarHeight = 30;

    struct Picture {
        const char* fileName;
        QSize size; // points
        std::function<void(IslandStore&)> prepare;
    };
    // Every picture, in the order they are drawn.
    static const std::vector<Picture>& pictures();

    // A store ready to be driven into a state: the default settings with the island on,
    // the services' callbacks wired and none of them started. The desktop is declared first so
    // that it outlives the store.
    struct PreparedStore {
        std::unique_ptr<SimulatedPlatform> desktop;
        std::unique_ptr<IslandStore> store;
    };
    static PreparedStore makeStore();

    // Draws the store's island over the backdrop at `size` points, lets it run for the settle
    // time and writes the picture as PNG to `directory`/`fileName`, replacing a file there.
    // A picture that cannot be drawn or encoded is left out; a file that cannot be written
    // throws SnapshotRenderError.
    static void renderState(const std::string& fileName, QSize size, PreparedStore& store,
                            const std::filesystem::path& directory);

    // Creates the directory with its parents and draws every picture into it, then prints the
    // completion line to `out`. Needs a QGuiApplication. Throws SnapshotRenderError.
    static void renderAll(const std::string& directory, std::ostream& out);

    // The whole "--render-snapshots" mode: an offscreen application of its own, the pictures,
    // and the failure line on `err`. Returns the exit status.
    static int run(int argc, char** argv, const std::string& directory, std::ostream& out, std::ostream& err);
};

} // namespace quillmere
