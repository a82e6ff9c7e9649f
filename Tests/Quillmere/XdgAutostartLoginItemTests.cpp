/*
 * Checks the XDG autostart login item against a throwaway config directory. Each fixture run makes
 * a unique temporary directory holding a config root and a small executable, and removes it all
 * afterwards. The tests enable and disable the item, read the written desktop entry back through
 * DesktopEntry, and compare status() with what a session would start, including paths that cannot
 * be used. The last test runs the same sequence on the simulated item through the shared LoginItem
 * interface, so both implementations are held to one contract.
 */
#include "Quillmere/Platform/DesktopEntry.hpp"
#include "Quillmere/Platform/Linux/XdgAutostartLoginItem.hpp"
#include "Quillmere/Platform/Simulated/SimulatedLoginItem.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

using namespace quillmere;
namespace fs = std::filesystem;

namespace {

class XdgAutostartLoginItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so dir is read back from pattern only
        // after the call succeeds; if creation fails, ASSERT_NE ends SetUp before dir is set.
        std::string pattern = (fs::temp_directory_path() / "quillmere-autostart-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        config = dir / "config";
        // Only the path is fixed here and config itself is not created, so each test starts with
        // no autostart directory at all.
        program = makeProgram(dir / "bin" / "quillmere");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes a script with owner execute permission, which is what the item looks for when it
    // checks that the program exists. The path is returned so callers can build and use it in one
    // expression.
    static fs::path makeProgram(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/false\n";
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        return path;
    }
    static void writeFile(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    fs::path entry() const { return config / "autostart" / "quillmere.desktop"; }
    std::vector<std::string> autostartFiles() const {
        std::vector<std::string> names;
        // std::filesystem::directory_iterator throws when config/autostart does not exist, so this
        // is only called after an entry has been written.
        for (const auto& file : fs::directory_iterator(config / "autostart")) {
            names.push_back(file.path().filename().string());
        }
        return names;
    }

    fs::path dir;
    fs::path config;
    fs::path program;
};

} // namespace

TEST_F(XdgAutostartLoginItemTest, EnablingWritesAnEntryThatStartsExactlyThisProgram) {
    // The third folder name holds characters that a desktop entry Exec line must quote or escape;
    // the test passes only if parsing the Exec value gives back the exact path.
    const std::string folders[] = {"plain", "with space", R"(quote " dollar $ back\slash `tick` 100% sure)"};
    for (const auto& folder : folders) {
        const fs::path binary = makeProgram(dir / folder / "quillmere");
        // Resetting config each round keeps one folder's entry from leaking into the next.
        fs::remove_all(config);
        // A user's switched-off entry is replaced, not kept.
        writeFile(entry(), "[Desktop Entry]\nType=Application\nExec=other\nHidden=true\n");
        XdgAutostartLoginItem item(config, binary);
        // An existing entry with Hidden=true still counts as notRegistered before anything is
        // enabled.
        ASSERT_EQ(item.status(), LoginItemStatus::notRegistered) << folder;

        ASSERT_TRUE(item.setEnabled(true)) << folder;
        EXPECT_EQ(item.status(), LoginItemStatus::enabled);
        // A single name in the directory shows the entry was written without a side file left next
        // to it.
        EXPECT_EQ(autostartFiles(), std::vector<std::string>{"quillmere.desktop"})
            << "no temporary file left";
        const auto parsed = DesktopEntry::parse(readFile(entry()));
        ASSERT_TRUE(parsed) << readFile(entry());
        // The flag keeps a session start from opening the manager window.
        EXPECT_EQ(execArguments(parsed->exec()), (std::vector<std::string>{binary.string(), "--autostart"}))
            << parsed->exec();
        EXPECT_EQ(parsed->value("Type"), "Application");
        EXPECT_EQ(parsed->name(), "Quillmere");
        EXPECT_EQ(parsed->value("Terminal"), "false");
        EXPECT_EQ(parsed->value("X-GNOME-Autostart-enabled"), "true");
        EXPECT_FALSE(parsed->value("Comment").value_or("").empty());
        EXPECT_FALSE(parsed->hidden());

        // Both the second enable and the second disable return true, so repeating a request in
        // either direction is not an error.
        ASSERT_TRUE(item.setEnabled(true)) << "enabling twice is harmless";
        ASSERT_TRUE(item.setEnabled(false));
        EXPECT_FALSE(fs::exists(entry()));
        EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
        EXPECT_TRUE(item.setEnabled(false)) << "nothing left to remove";
    }
}

TEST_F(XdgAutostartLoginItemTest, StatusReflectsWhatASessionWouldStart) {
    const std::string valid = "[Desktop Entry]\nType=Application\nName=Quillmere\nExec=quillmere\n";
    struct Case {
        const char* name;
        std::function<void()> setUp;
        LoginItemStatus expected;
        // When empty, the fixture's absolute config path is used; only the relative case sets it.
        fs::path configDir = {};
    };
    // The cases map to three kinds of outcome. A readable choice (an entry that would start, or
    // none, hidden, switched off or unparsable) gives enabled or notRegistered. A path that cannot
    // be inspected (a directory where a file belongs, a file where a directory belongs, a relative
    // root) gives unknown. A program that is gone, not executable or a directory gives notFound.
    const Case cases[] = {
        {"no autostart directory", [] {}, LoginItemStatus::notRegistered},
        {"empty autostart directory", [&] { fs::create_directories(config / "autostart"); },
         LoginItemStatus::notRegistered},
        {"entry present", [&] { writeFile(entry(), valid); }, LoginItemStatus::enabled},
        {"entry hidden", [&] { writeFile(entry(), valid + "Hidden=true\n"); },
         LoginItemStatus::notRegistered},
        {"entry switched off", [&] { writeFile(entry(), valid + "X-GNOME-Autostart-enabled=false\n"); },
         LoginItemStatus::notRegistered},
        {"entry unreadable as a desktop file", [&] { writeFile(entry(), "garbage\n"); },
         LoginItemStatus::notRegistered},
        {"entry is a directory", [&] { fs::create_directories(entry()); }, LoginItemStatus::unknown},
        {"autostart is a file", [&] { writeFile(config / "autostart", valid); }, LoginItemStatus::unknown},
        {"config dir is a file", [&] { writeFile(config, ""); }, LoginItemStatus::unknown},
        {"config dir relative", [] {}, LoginItemStatus::unknown, "relative/config"},
        {"program deleted",
         [&] {
             writeFile(entry(), valid);
             fs::remove(program);
         },
         LoginItemStatus::notFound},
        {"program not executable",
         [&] { fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write); },
         LoginItemStatus::notFound},
        {"program is a directory",
         [&] {
             fs::remove(program);
             fs::create_directories(program);
         },
         LoginItemStatus::notFound},
    };
    // Every case starts from no config and a freshly made program, because earlier cases delete or
    // change both. The two program cases that write no entry still expect notFound, so the program
    // is checked before the autostart entry is looked at.
    for (const auto& c : cases) {
        fs::remove_all(config);
        fs::remove_all(program);
        makeProgram(program);
        c.setUp();
        XdgAutostartLoginItem item(c.configDir.empty() ? config : c.configDir, program);
        EXPECT_EQ(item.status(), c.expected) << c.name;
    }
}

TEST_F(XdgAutostartLoginItemTest, ARequestThatCannotBeCarriedOutFailsAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        LoginItemStatus status;
        bool disableSucceeds; // true where no entry can exist at all
        fs::path kept;        // what stood in the way is still there
        std::string reason;   // what the user is told of the failed enabling
    };
    const Case cases[] = {
        // Root may write anywhere, so paths are blocked by what stands in them, not by modes.
        {"autostart is a file", [&] { writeFile(config / "autostart", "x"); }, LoginItemStatus::unknown, true,
         config / "autostart", std::strerror(ENOTDIR)},
        {"config dir is a file", [&] { writeFile(config, "x"); }, LoginItemStatus::unknown, true, config,
         std::strerror(ENOTDIR)},
        {"entry is a directory", [&] { fs::create_directories(entry() / "inside"); },
         LoginItemStatus::unknown, false, entry() / "inside", std::strerror(EISDIR)},
        {"program deleted", [&] { fs::remove(program); }, LoginItemStatus::notFound, true, dir / "bin",
         "program not found: " + program.string()},
    };
    // For each blocked setup, enabling must fail with the listed reason, leave no regular entry
    // file and leave the obstacle in place. Disabling fails only where something occupies the
    // entry path itself.
    for (const auto& c : cases) {
        fs::remove_all(config);
        makeProgram(program);
        c.setUp();
        XdgAutostartLoginItem item(config, program);
        EXPECT_FALSE(item.setEnabled(true)) << c.name;
        EXPECT_EQ(item.failureReason(), c.reason) << c.name;
        // The reported location is built from the given config path even when that path cannot be
        // used.
        EXPECT_EQ(item.location(), (config / "autostart").string()) << c.name << ": not under HOME";
        // Status is read before and after the disable attempt, so neither a failed nor an empty
        // disable changes it.
        EXPECT_EQ(item.status(), c.status) << c.name;
        EXPECT_EQ(item.setEnabled(false), c.disableSucceeds) << c.name;
        EXPECT_EQ(item.status(), c.status) << c.name;
        EXPECT_FALSE(fs::is_regular_file(entry())) << c.name;
        EXPECT_TRUE(fs::exists(c.kept)) << c.name;
    }

    // A relative config root is refused before anything is written; the check on "relative" shows
    // that no directory appeared under the current working directory.
    XdgAutostartLoginItem relative("relative/config", program);
    EXPECT_FALSE(relative.setEnabled(true));
    EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(XdgAutostartLoginItemTest, TheSimulatedItemKeepsTheSameContract) {
    // The running program is the test executable itself, so its file name is the test target's.
    EXPECT_EQ(XdgAutostartLoginItem::runningProgram().filename(), "QuillmereTests");

    XdgAutostartLoginItem real(config, program);
    SimulatedLoginItem simulated;
    // Both items go through the LoginItem base pointer with the same enable and disable sequence
    // and must report the same statuses.
    for (LoginItem* item : std::initializer_list<LoginItem*>{&real, &simulated}) {
        EXPECT_EQ(item->status(), LoginItemStatus::notRegistered);
        EXPECT_TRUE(item->setEnabled(true));
        EXPECT_EQ(item->status(), LoginItemStatus::enabled);
        EXPECT_TRUE(item->setEnabled(false));
        EXPECT_EQ(item->status(), LoginItemStatus::notRegistered);
    }

    // setFailing makes the next request return false and leaves the status as it was.
    simulated.setStatus(LoginItemStatus::enabled);
    simulated.setFailing(true);
    EXPECT_FALSE(simulated.setEnabled(false));
    EXPECT_EQ(simulated.status(), LoginItemStatus::enabled);
    simulated.setFailing(false);
    // setStatusAfterEnabling lets a successful enable land on a state other than enabled, here
    // requiresApproval.
    simulated.setStatusAfterEnabling(LoginItemStatus::requiresApproval);
    EXPECT_TRUE(simulated.setEnabled(true));
    EXPECT_EQ(simulated.status(), LoginItemStatus::requiresApproval);
    // requests() records the argument of every call, including the one that failed: true and false
    // from the loop, the failed false, then the final true.
    EXPECT_EQ(simulated.requests(), (std::vector<bool>{true, false, false, true}));
}
