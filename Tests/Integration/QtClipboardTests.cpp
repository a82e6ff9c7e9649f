// The clipboard on a private Xvfb. The clipboard runs in a helper process on the X server
// (Tests/Helpers/ClipboardHelper.cpp), as the test program's own application is offscreen;
// xclip plays the other applications that copy and paste.

#include "MediaIntegrationSupport.hpp"
#include "ProcessSupport.hpp"
#include "X11TestSupport.hpp"

#include <QImage>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

class QtClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_PROGRAMS("Xvfb", "xclip");
        ASSERT_TRUE(ensureGuiApplication());
        std::string pattern = (fs::temp_directory_path() / "quillmere-clipboard-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        server.emplace("640x480x24");
        ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
        x.emplace(server->display());
        ASSERT_TRUE(x->connected());
        environment.emplace(std::map<std::string, std::optional<std::string>>{
            {"DISPLAY", server->display()},
            {"HOME", dir.string()},
            {"QT_QPA_PLATFORM", "xcb"},
            // X clients must not find the user's session bus.
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-session-bus").string()},
        });
        const fs::path log = dir / "helper.log";
        const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        helper.emplace(std::vector<std::string>{QUILLMERE_CLIPBOARD_HELPER}, environment->get(), logFd);
        ::close(logFd);
        if (helper->nextLine() != "ready 0") {
            std::ifstream complaints(log);
            FAIL() << "the clipboard helper did not start: "
                   << std::string(std::istreambuf_iterator<char>(complaints), {});
        }
    }

    void TearDown() override {
        helper.reset();
        copiers.clear();
        x.reset();
        server.reset();
        if (!dir.empty()) {
            fs::remove_all(dir);
        }
    }

    // Another application copies `bytes` into `selection` as `type` (xclip's default: text)
    // and keeps offering them until something else is copied there.
    void copy(const std::string& selection, const std::string& bytes, const std::string& type = {}) {
        const fs::path file = dir / ("copy-" + std::to_string(copiers.size()));
        std::ofstream(file, std::ios::binary) << bytes;
        std::vector<std::string> argv = {"xclip", "-quiet", "-selection", selection, "-i", file.string()};
        if (!type.empty()) {
            argv.insert(argv.end(), {"-t", type});
        }
        SpawnOptions options;
        options.envp = environment->get();
        copiers.push_back(std::make_unique<ChildProcess>(spawnProcess(argv, options)));
        ASSERT_TRUE(copiers.back()->started());
    }

    // What another application pastes from the clipboard, as `type`.
    std::string paste(const std::string& type) {
        const auto result = runProcess({"xclip", "-o", "-selection", "clipboard", "-t", type},
                                       {{"DISPLAY", server->display()}});
        EXPECT_TRUE(result && result->exitStatus == 0) << (result ? result->err : "xclip did not start");
        return result ? result->out : "";
    }

    bool ownsPrimary() {
        const XcbReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
            x->get(), xcb_get_selection_owner(x->get(), XCB_ATOM_PRIMARY), nullptr));
        return reply && reply->owner != XCB_WINDOW_NONE;
    }

    std::string ask(const std::string& command) {
        helper->send(command);
        return helper->nextLine();
    }

    fs::path dir;
    std::optional<PrivateXServer> server;
    std::optional<X11TestConnection> x;
    std::optional<Environment> environment;
    std::optional<LineProcess> helper;
    std::vector<std::unique_ptr<ChildProcess>> copiers;
};

TEST_F(QtClipboardTest, OtherApplicationsCopiesAreCountedAndReadButSelectingTextIsNot) {
    copy("clipboard", "剪贴板 copied elsewhere");
    EXPECT_EQ(helper->nextLine(), "changed 1 26 剪贴板 copied elsewhere");
    EXPECT_EQ(ask("text"), "text 26 剪贴板 copied elsewhere");

    // A selection (PRIMARY) is no copy. Had it counted, its change would come first and show
    // the clipboard's old text.
    copy("primary", "only selected");
    ASSERT_TRUE(waitUntil([&] { return ownsPrimary(); }));
    copy("clipboard", "second copy");
    EXPECT_EQ(helper->nextLine(), "changed 2 11 second copy");

    // A picture alone holds no text.
    copy("clipboard", encoded(solidImage(4, 4, Qt::red)).toStdString(), "image/png");
    EXPECT_EQ(helper->nextLine(), "changed 3 none");
    EXPECT_EQ(ask("text"), "text none");

    // A large copy is not read at all: its owner offers it in increments, which only a text
    // far longer than any snippet needs.
    std::string large;
    while (large.size() < 10 * 1024 * 1024) {
        large += "0123456789abcdef";
    }
    copy("clipboard", large);
    EXPECT_EQ(helper->nextLine(30000), "changed 4 0+ ");
    EXPECT_EQ(ask("count"), "count 4");
}

TEST_F(QtClipboardTest, OwnCopiesAreCountedBeforeTheCallReturnsOnceAndReachOtherApplications) {
    // The count has grown when the call returns; the text is read afterwards, from ourselves.
    EXPECT_EQ(ask("set own words"), "set 0 1");
    EXPECT_EQ(helper->nextLine(), "changed 1 9 own words");
    EXPECT_EQ(paste("UTF8_STRING"), "own words");
    // The X server's notice of our own copy came before the paste's request, so it has been
    // handled: it did not count again.
    EXPECT_EQ(ask("count"), "count 1");

    const std::string url = "file:///tmp/quillmere%20shelf/report.pdf";
    EXPECT_EQ(ask("url " + url), "url 1 2");
    EXPECT_EQ(helper->nextLine(), "changed 2 40 " + url.substr(0, 32));
    EXPECT_EQ(paste("text/uri-list"), url + "\r\n");
    EXPECT_EQ(paste("UTF8_STRING"), url);
    EXPECT_EQ(ask("count"), "count 2");

    // The next copy elsewhere still counts.
    copy("clipboard", "after ours");
    EXPECT_EQ(helper->nextLine(), "changed 3 10 after ours");
}

TEST_F(QtClipboardTest, AnOwnerThatNeverAnswersHoldsNothingUpAndCountsAsNoText) {
    // The test's own connection takes the clipboard and never answers a request for it.
    const xcb_window_t owner = x->createWindow(0, 0, 1, 1);
    xcb_set_selection_owner(x->get(), owner, x->atom("CLIPBOARD"), XCB_CURRENT_TIME);
    x->sync();
    // The helper is told of the copy and asks for the text.
    ASSERT_TRUE(x->waitForEvent([](const xcb_generic_event_t& event) {
        return (event.response_type & 0x7f) == XCB_SELECTION_REQUEST;
    })) << "the text was not asked for";
    // While it waits for the owner, it goes on answering: this reply comes before the read
    // gives up.
    EXPECT_EQ(ask("count"), "count 1");
    EXPECT_EQ(helper->nextLine(), "changed 1 none");

    // The next copy is read as usual.
    copy("clipboard", "after the silent one");
    EXPECT_EQ(helper->nextLine(), "changed 2 20 after the silent one");
}

} // namespace
