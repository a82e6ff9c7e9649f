#include "Quillmere/Platform/Simulated/ManualScheduler.hpp"
#include "Quillmere/Platform/Simulated/SimulatedClipboard.hpp"
#include "Quillmere/Platform/Simulated/SimulatedFileActions.hpp"
#include "Quillmere/Services/DropShelfService.hpp"
#include "QuillmereCore/JSONSupport.hpp"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

struct ShelfFixture : ::testing::Test {
    ManualScheduler scheduler;
    SimulatedClipboard clipboard;
    SimulatedFileActions files;
    DropShelfService shelf{clipboard, files, scheduler};
    int itemReports = 0;
    std::vector<std::string> captures;

    ShelfFixture() {
        shelf.onItemsChanged = [this](const std::vector<ShelfItem>&) { ++itemReports; };
        shelf.onClipboardCaptured = [this](const std::string& preview) { captures.push_back(preview); };
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> result;
        for (const ShelfItem& item : shelf.items()) {
            result.push_back(item.title);
        }
        return result;
    }
};

TEST(DropShelfFileURLs, EverySpellingOfALocalFileBecomesOneStandardURL) {
    struct Case {
        const char* url;
        std::optional<std::string> standard;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"file:///tmp/a.pdf", "file:///tmp/a.pdf", "/tmp/a.pdf"},
        {"file://localhost/tmp/a.pdf", "file:///tmp/a.pdf", "/tmp/a.pdf"},
        {"FILE:///tmp/./x/../a.pdf", "file:///tmp/a.pdf", "/tmp/a.pdf"},
        {"file:///tmp/My%20Files/%E6%8A%A5%E5%91%8A.pdf", "file:///tmp/My%20Files/%E6%8A%A5%E5%91%8A.pdf",
         "/tmp/My Files/报告.pdf"},
        {"file:///tmp/it's%22quoted%22%0Aand%20new", "file:///tmp/it%27s%22quoted%22%0Aand%20new",
         "/tmp/it's\"quoted\"\nand new"},
        {"file:///tmp/caf%E9.txt", "file:///tmp/caf%E9.txt", "/tmp/caf\xE9.txt"}, // not UTF-8, kept as bytes
        {"file:///tmp/100%25%20sure%23.txt", "file:///tmp/100%25%20sure%23.txt", "/tmp/100% sure#.txt"},
        {"file:///tmp/folder/", "file:///tmp/folder", "/tmp/folder"},
        {"file://server/share/a.pdf", std::nullopt, std::nullopt},
        {"https://example.org/a.pdf", std::nullopt, std::nullopt},
        {"/tmp/a.pdf", std::nullopt, std::nullopt},
        {"file:///tmp/nul%00byte", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DropShelfService::standardFileURL(c.url), c.standard) << c.url;
        EXPECT_EQ(DropShelfService::localPath(c.url), c.path) << c.url;
    }
}

TEST_F(ShelfFixture, FilesAreKeptOnceNewestFirstTwelveAtMost) {
    shelf.addFileURLs({"file:///docs/report.final.pdf", "file:///docs/Makefile",
                       "file:///docs/report.final.pdf", "https://example.org/x.pdf"});
    ASSERT_EQ(shelf.items().size(), 2u);
    EXPECT_EQ(itemReports, 1);
    EXPECT_EQ(shelf.items()[0].title, "Makefile");
    EXPECT_EQ(shelf.items()[0].kindDescription, "文件项目");
    EXPECT_EQ(shelf.items()[1].title, "report.final.pdf");
    EXPECT_EQ(shelf.items()[1].kindDescription, "PDF 文件");
    EXPECT_FALSE(shelf.items()[1].textContent);
    EXPECT_EQ(shelf.items()[1].addedAt, scheduler.now());

    shelf.addFileURLs({"file://localhost/docs/./Makefile"});
    EXPECT_EQ(itemReports, 1) << "the same file in another spelling adds nothing";
    EXPECT_EQ(shelf.items().size(), 2u);

    std::vector<std::string> thirteen;
    for (int i = 1; i <= 13; ++i) {
        thirteen.push_back("file:///drop/" + std::to_string(i) + ".png");
    }
    shelf.addFileURLs(thirteen);
    EXPECT_EQ(shelf.items().size(), 12u);
    EXPECT_EQ(shelf.items().front().title, "13.png");
    EXPECT_EQ(shelf.items().back().title, "2.png") << "the first of the thirteen is gone";
    EXPECT_EQ(shelf.items().front().kindDescription, "PNG 文件");
}

TEST_F(ShelfFixture, NamesThatAreNotUTF8AreShownAsUTF8AndOpenedByTheirBytes) {
    struct Case {
        const char* url;
        const char* title;
        const char* kind;
    };
    const Case cases[] = {
        {"file:///old/caf%E9.txt", "caf\xEF\xBF\xBD.txt", "TXT 文件"},                           // ISO-8859-1
        {"file:///old/%E5%91.txt", "\xEF\xBF\xBD\xEF\xBF\xBD.txt", "TXT 文件"},                  // cut short
        {"file:///old/a.%C0%AF", "a.\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD 文件"}, // overlong
        {"file:///old/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "文件项目"}, // a surrogate
        {"file:///old/%FF%FE", "\xEF\xBF\xBD\xEF\xBF\xBD", "文件项目"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        shelf.clearAll();
        shelf.addFileURLs({c.url});
        ASSERT_EQ(shelf.items().size(), 1u);
        const ShelfItem& item = shelf.items()[0];
        EXPECT_EQ(item.title, c.title);
        EXPECT_EQ(item.kindDescription, c.kind);
        EXPECT_EQ(item.fileURLString, c.url) << "the URL keeps the name's bytes";
        EXPECT_NO_THROW(json::writeCompact(item.toJSON())) << "the island writes it in its state";
        shelf.openInFinder(item);
        EXPECT_EQ(files.revealed.back(), *DropShelfService::localPath(c.url));
    }
    shelf.addTextSnippet("caf\xE9 au lait");
    EXPECT_EQ(shelf.items().front().textContent, "caf\xEF\xBF\xBD au lait");
}

// A folder of tens of thousands of files dropped at once: only the last twelve new ones can
// stay, and the drop is handled in one pass over the list.
TEST_F(ShelfFixture, ALargeDropKeepsItsLastTwelveNewFilesWithOneReport) {
    shelf.addFileURLs({"file:///drop/kept.txt"});
    std::vector<std::string> urls;
    for (int i = 1; i <= 20000; ++i) {
        urls.push_back("file:///drop/" + std::to_string(i) + ".txt");
    }
    urls.push_back("file:///drop/19995.txt");         // met before in the drop: keeps its place
    urls.push_back("file://localhost/drop/kept.txt"); // on the shelf already
    itemReports = 0;
    shelf.addFileURLs(urls);
    EXPECT_EQ(itemReports, 1);
    std::vector<std::string> expected;
    for (int i = 20000; i > 19988; --i) {
        expected.push_back(std::to_string(i) + ".txt");
    }
    EXPECT_EQ(titles(), expected);
}

TEST_F(ShelfFixture, TextSnippetsAreTrimmedTitledAndNotRepeatedBackToBack) {
    shelf.addTextSnippet(" \t\n ");
    EXPECT_EQ(itemReports, 0);
    const std::string longChinese =
        "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
    shelf.addTextSnippet("\n  " + longChinese + "\t");
    ASSERT_EQ(shelf.items().size(), 1u);
    EXPECT_EQ(shelf.items()[0].textContent, longChinese);
    EXPECT_EQ(shelf.items()[0].title, longChinese.substr(0, 36 * 3)) << "36 characters, not bytes";
    EXPECT_EQ(shelf.items()[0].kindDescription, "文本片段");
    EXPECT_FALSE(shelf.items()[0].fileURLString);

    shelf.addTextSnippet(longChinese);
    EXPECT_EQ(shelf.items().size(), 1u) << "the newest item has this text already";
    shelf.addTextSnippet("other");
    shelf.addTextSnippet(longChinese);
    EXPECT_EQ(titles().size(), 3u) << "the same text behind a newer item is added again";

    const UUID middle = shelf.items()[1].id;
    itemReports = 0;
    shelf.removeItem(middle);
    shelf.removeItem(UUID::random());
    EXPECT_EQ(itemReports, 2) << "reported even when nothing matched";
    EXPECT_EQ(shelf.items().size(), 2u);
    shelf.clearAll();
    EXPECT_TRUE(shelf.items().empty());
}

TEST_F(ShelfFixture, TheWatcherCapturesOtherCopiesWithinItsRules) {
    clipboard.copyFromElsewhere("already there");
    shelf.setClipboardWatcherEnabled(true);
    EXPECT_TRUE(captures.empty()) << "what was there before is not captured";

    clipboard.copyFromElsewhere("  word  \n");
    clipboard.copyFromElsewhere(std::nullopt); // a picture
    clipboard.copyFromElsewhere("   ");
    clipboard.copyFromElsewhere(std::string(601, 'x'));
    clipboard.copyFromElsewhere(std::string(10 * 1024 * 1024, 'y'));
    EXPECT_EQ(captures, (std::vector<std::string>{"word"}));
    clipboard.copyFromElsewhere(std::string(600, 'z'));
    EXPECT_EQ(captures.back(), std::string(42, 'z')) << "600 characters are kept; the preview is 42";

    for (const char* text : {"a", "b", "c", "d", "e", "word"}) {
        clipboard.copyFromElsewhere(text);
    }
    EXPECT_EQ(shelf.recentClipboardSnippets(), (std::vector<std::string>{"word", "e", "d", "c", "b", "a"}))
        << "a repeat moves to the front; a seventh drops the oldest";

    captures.clear();
    shelf.copySnippet("from the shelf");
    EXPECT_TRUE(captures.empty()) << "our own snippet copy is not captured";
    EXPECT_EQ(clipboard.text(), "from the shelf");
    shelf.copyItemToPasteboard(
        ShelfItem{UUID::random(), "t", "文本片段", std::nullopt, "shelf text", Date{}});
    EXPECT_EQ(captures, (std::vector<std::string>{"shelf text"}))
        << "copying an item is a copy like any other";

    shelf.setClipboardWatcherEnabled(false);
    EXPECT_FALSE(clipboard.isObserved());
    clipboard.copyFromElsewhere("later");
    EXPECT_EQ(captures.size(), 1u);
}

TEST_F(ShelfFixture, TheWatcherUsesOnlyATimelyAnswerAndReadsNoMoreThanItCanKeep) {
    shelf.setClipboardWatcherEnabled(true);
    clipboard.copyFromElsewhere("short");
    EXPECT_EQ(clipboard.lastByteLimit(), DropShelfService::clipboardReadBytes);

    // The owner answers later; meanwhile the watcher is switched off, or the service stops.
    clipboard.holdFetches = true;
    clipboard.copyFromElsewhere("answered after the watcher was switched off");
    shelf.setClipboardWatcherEnabled(false);
    clipboard.answerFetch();
    shelf.setClipboardWatcherEnabled(true);
    clipboard.copyFromElsewhere("answered after stop");
    shelf.stop();
    clipboard.answerFetch();
    EXPECT_EQ(captures, (std::vector<std::string>{"short"}));

    {
        DropShelfService gone(clipboard, files, scheduler);
        gone.onClipboardCaptured = [](const std::string&) { ADD_FAILURE() << "the service is gone"; };
        gone.setClipboardWatcherEnabled(true);
        clipboard.copyFromElsewhere("answered after the service is gone");
    }
    clipboard.answerFetch();
}

TEST_F(ShelfFixture, TitlesPreviewsAndTheLimitCountWhatAReaderSeesAsOneCharacter) {
    const std::string flag = "\U0001F1E8\U0001F1F3";                         // two regional indicators
    const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467"; // joined by ZWJ
    const std::string accented = "e\u0301";                                  // e and a combining acute
    struct Case {
        const char* what;
        std::string text;
        std::string title;   // 36 characters
        std::string preview; // 42 characters
    };
    const Case cases[] = {
        {"a flag at the edge", std::string(35, 'a') + flag + std::string(10, 'b'),
         std::string(35, 'a') + flag, std::string(35, 'a') + flag + std::string(6, 'b')},
        {"a family at the edge", std::string(41, 'a') + family + "b", std::string(36, 'a'),
         std::string(41, 'a') + family},
        {"an accent at the edge", std::string(35, 'a') + accented + std::string(10, 'b'),
         std::string(35, 'a') + accented, std::string(35, 'a') + accented + std::string(6, 'b')},
        {"an accent after the last letter", std::string(36, 'a') + "\u0301" + "b",
         std::string(36, 'a') + "\u0301", std::string(36, 'a') + "\u0301" + "b"},
    };
    shelf.setClipboardWatcherEnabled(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shelf.addTextSnippet(c.text);
        EXPECT_EQ(shelf.items().front().title, c.title);
        clipboard.copyFromElsewhere(c.text);
        ASSERT_FALSE(captures.empty());
        EXPECT_EQ(captures.back(), c.preview);
    }

    // 600 letters with an accent each are 600 characters, though 1200 code points; 601 are
    // too many.
    captures.clear();
    std::string letters;
    for (int i = 0; i < 600; ++i) {
        letters += accented;
    }
    clipboard.copyFromElsewhere(letters);
    EXPECT_EQ(captures.size(), 1u);
    clipboard.copyFromElsewhere(letters + accented);
    EXPECT_EQ(captures.size(), 1u);
}

TEST_F(ShelfFixture, FileItemsAreRevealedSharedAndCopiedAsFiles) {
    shelf.addFileURLs({"file:///home/ana/My%20Notes.md"});
    shelf.addTextSnippet("a note");
    const ShelfItem file = shelf.items()[1];
    const ShelfItem text = shelf.items()[0];
    const ShelfItem broken{UUID::random(), "x", "文件项目", "not a url", std::nullopt, Date{}};

    shelf.openInFinder(file);
    shelf.openInFinder(text);
    shelf.openInFinder(broken);
    EXPECT_EQ(files.revealed, (std::vector<std::string>{"/home/ana/My Notes.md"}));

    files.oneTarget();
    std::vector<bool> answers;
    for (const ShelfItem& item : {file, text, broken}) {
        shelf.sendViaAirDrop(item, nullptr, [&](bool taken) { answers.push_back(taken); });
    }
    ASSERT_EQ(files.shared.size(), 2u) << "an item with nothing to send reaches no device";
    EXPECT_EQ(files.shared[0].payload.kind, FileActions::SharePayload::Kind::file);
    EXPECT_EQ(files.shared[0].payload.value, "file:///home/ana/My%20Notes.md");
    EXPECT_EQ(files.shared[1].payload.kind, FileActions::SharePayload::Kind::text);
    EXPECT_EQ(files.shared[1].payload.value, "a note");
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false}));

    // Several devices and no way to ask which: none gets it.
    files.targets.push_back({"tablet", "Ana's Tablet"});
    shelf.sendViaAirDrop(text, nullptr, [&](bool taken) { answers.push_back(taken); });
    EXPECT_EQ(files.shared.size(), 2u);
    EXPECT_EQ(answers.back(), false);

    shelf.copyItemToPasteboard(file);
    EXPECT_EQ(clipboard.url(), "file:///home/ana/My%20Notes.md");

    EXPECT_EQ(shelf.iconName(text), "doc.text.fill");
    EXPECT_EQ(shelf.iconName(file), "text-markdown");
}

TEST(DropShelfService, AShareAnsweredAfterTheShelfIsGoneCallsNobody) {
    ManualScheduler scheduler;
    SimulatedClipboard clipboard;
    SimulatedFileActions files;
    files.holdShares = true;
    bool called = false;
    {
        DropShelfService shelf(clipboard, files, scheduler);
        files.oneTarget();
        shelf.sendViaAirDrop(ShelfItem{UUID::random(), "t", "文本片段", std::nullopt, "x", Date{}}, nullptr,
                             [&](bool) { called = true; });
    }
    files.answerShares(true);
    EXPECT_FALSE(called);
}

} // namespace
