#include "Quillmere/Platform/Linux/EwmhApplicationEvents.hpp"
#include "Quillmere/Platform/Linux/EwmhWindowList.hpp"
#include "QuillmereCore/UnicodeText.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace quillmere;
namespace fs = std::filesystem;

// Window classes and desktop entries are bytes any program writes; the names they give end up
// in the island's banners and its state.
TEST(EwmhApplicationSources, NamesThatAreNotUTF8ComeOutAsUTF8) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const fs::path applications = fs::path(directory.path().toStdString());
    std::ofstream(applications / "oldtool.desktop")
        << "[Desktop Entry]\nType=Application\nExec=oldtool\nName=Alt\xE9s Werkzeug\n";
    EwmhApplicationEvents::Options options;
    options.applicationDirs = std::vector<fs::path>{applications};
    options.procRoot = applications / "no-proc";
    struct Case {
        std::vector<std::string> names; // WM_CLASS instance and class
        std::string localizedName;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {{"caf\xE9", "Caf\xE9"}, "Caf" + r},
        {{"\xFF\xFE", "\xC0\xAF"}, r + r},
        {{"oldtool", "OldTool"}, "Alt" + r + "s Werkzeug"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.front());
        const ApplicationEventSource source = EwmhApplicationEvents::sourceOfWindow(c.names, options);
        EXPECT_FALSE(source.bundleID.empty());
        EXPECT_TRUE(UnicodeText::isValidUTF8(source.bundleID)) << source.bundleID;
        EXPECT_EQ(source.localizedName, c.localizedName);
    }
}

// A Wayland session without XWayland has no X display: the two-second full-screen check gets
// "no windows" at once, without waking a worker thread that fails to connect each time.
TEST(EwmhApplicationSources, WithoutAnXDisplayTheWindowListAnswersNothingWithoutScanning) {
    EwmhWindowList list(
        {std::string(), EwmhWindowList::ScreenConversion{QRect(0, 0, 1024, 768), 1}, "/proc"});
    std::optional<std::optional<WindowListSnapshot>> answer;
    list.snapshotAsync([&](std::optional<WindowListSnapshot> snapshot) { answer = std::move(snapshot); });
    const QDeadlineTimer deadline(5000);
    while (!answer && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_FALSE(answer->has_value());
    EXPECT_EQ(list.scans(), 0);
}
