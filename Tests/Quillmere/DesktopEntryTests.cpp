#include "Quillmere/Platform/DesktopEntry.hpp"

#include <gtest/gtest.h>

using namespace quillmere;
using Arguments = std::optional<std::vector<std::string>>;

TEST(DesktopEntryExec, SplitsByTheDesktopEntryRules) {
    const ExecFieldValues fields{"vlc-icon", "VLC 播放器", "/usr/share/applications/vlc.desktop"};
    struct Case {
        std::string exec;
        Arguments expected;
    };
    const Case cases[] = {
        {"vlc --started-from-file %U", {{"vlc", "--started-from-file"}}},
        {"  app\t-a   -b  ", {{"app", "-a", "-b"}}},
        {R"("/opt/My App/bin/app" "" --x)", {{"/opt/My App/bin/app", "", "--x"}}},
        {R"(app "say \"hi\" \$HOME \`id\` back\\slash" "a\b")",
         {{"app", R"(say "hi" $HOME `id` back\slash)", R"(a\b)"}}},
        {R"(app one\ word)", {{"app", "one word"}}},
        {"app --rate 100%% %f %F %u %d %D %n %N %v %m", {{"app", "--rate", "100%"}}},
        {"app --file=%f", {{"app", "--file="}}},
        {"app %i --title %c --from %k",
         {{"app", "--icon", "vlc-icon", "--title", "VLC 播放器", "--from",
           "/usr/share/applications/vlc.desktop"}}},
        {"app x%i", {{"app", "x"}}},
        {R"(app "100%%")", {{"app", "100%"}}},
        // No shell ever sees the line: its syntax stays text.
        {"app ; rm -rf ~", {{"app", ";", "rm", "-rf", "~"}}},
        {"app $(reboot) `id` a|b >out", {{"app", "$(reboot)", "`id`", "a|b", ">out"}}},
        {R"(app "a
b")",
         {{"app", "a\nb"}}},
        // Malformed or empty lines start nothing.
        {R"(app "open)", std::nullopt},
        {"app 100%", std::nullopt},
        {"app %z", std::nullopt},
        {"app trailing\\", std::nullopt},
        {"", std::nullopt},
        {"   %U ", std::nullopt},
        {R"("" --x)", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(execArguments(c.exec, fields), c.expected) << c.exec;
    }
    EXPECT_EQ(execArguments("app %i"), (Arguments{{"app"}})) << "no icon, no --icon";
}

TEST(DesktopEntryExec, WrittenValuesComeBackUnchangedThroughAFile) {
    const std::string values[] = {
        "/usr/bin/quillmere",
        "/opt/Quill App/bin/quillmere",
        R"(/tmp/a "b" $c `d` \e %f 100%)",
        "",
        "line\nbreak",
        "  lead;&|<>~*?#()'",
        "tab\there\r",
        "trailing  ",
    };
    for (const auto& value : values) {
        const std::string file = "[Desktop Entry]\nExec=app " + escapeDesktopValue(quoteExecArgument(value)) +
                                 "\nComment=" + escapeDesktopValue(value) + "\n";
        const auto entry = DesktopEntry::parse(file);
        ASSERT_TRUE(entry) << file;
        EXPECT_EQ(execArguments(entry->exec()), (Arguments{{"app", value}})) << file;
        EXPECT_EQ(entry->value("Comment"), value) << file;
    }
    EXPECT_EQ(quoteExecArgument("/usr/bin/plain-path_1.0"), "/usr/bin/plain-path_1.0");
}

TEST(DesktopEntryFile, ReadsTheMainGroupWithEscapesAndLocales) {
    const auto entry = DesktopEntry::parse("# comment\r\n"
                                           "[Desktop Entry]\r\n"
                                           "Type=Application\n"
                                           "Name = Music Player\n"
                                           "Name[zh_CN]=音乐播放器\n"
                                           "Name[zh]=音乐\n"
                                           "Name[de@formal]=Musik (Sie)\n"
                                           "Comment=\\sleading\\tand\\nlines\\\\ and \\q kept\n"
                                           "Exec=player \"a \\\\\\\\ b\"\n"
                                           "Icon=player\n"
                                           "NoDisplay=true\n"
                                           "\n"
                                           "[Desktop Action New]\n"
                                           "Name=New Window\n"
                                           "Exec=player --new\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name(), "Music Player");
    EXPECT_EQ(entry->icon(), "player");
    EXPECT_EQ(entry->exec(), R"(player "a \\ b")");
    EXPECT_EQ(execArguments(entry->exec()), (Arguments{{"player", R"(a \ b)"}}));
    EXPECT_EQ(entry->value("Comment"), " leading\tand\nlines\\ and \\q kept");
    EXPECT_TRUE(entry->noDisplay());
    EXPECT_FALSE(entry->hidden());
    EXPECT_EQ(entry->tryExec(), "");

    const std::pair<std::string, std::string> locales[] = {
        {"zh_CN.UTF-8", "音乐播放器"},
        {"zh_CN", "音乐播放器"},
        {"zh_TW.UTF-8", "音乐"},
        {"de_DE@formal", "Musik (Sie)"},
        {"de_DE.UTF-8", "Music Player"},
        {"C", "Music Player"},
        {"", "Music Player"},
    };
    for (const auto& [locale, name] : locales) {
        EXPECT_EQ(entry->localizedName(locale), name) << locale;
    }
}

TEST(DesktopEntryFile, HiddenAndBrokenFiles) {
    struct Case {
        std::string text;
        std::optional<bool> hidden; // nullopt: the file is refused
    };
    const Case cases[] = {
        {"[Desktop Entry]\nHidden=true\n", true},
        {"[Desktop Entry]\nHidden=1\n", true},
        {"[Desktop Entry]\nHidden=false\n", false},
        {"[Desktop Entry]\nHidden=yes\n", false},
        {"[Desktop Entry]\nName=x", false},
        {"", std::nullopt},
        {"[Other Group]\nHidden=true\n", std::nullopt},
        {"Name=x\n[Desktop Entry]\n", std::nullopt},
        {"[Desktop Entry]\nthis line is no pair\n", std::nullopt},
        {"[Desktop Entry\nName=x\n", std::nullopt},
        {"[Desktop Entry]\n=value\n", std::nullopt},
        {"[Desktop Entry]\nName=a\n[Desktop Entry]\nName=b\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto entry = DesktopEntry::parse(c.text);
        ASSERT_EQ(entry.has_value(), c.hidden.has_value()) << c.text;
        if (entry) {
            EXPECT_EQ(entry->hidden(), *c.hidden) << c.text;
        }
    }
}

TEST(DesktopEntryId, OnlyNamesThatStayInTheirDirectory) {
    for (const std::string id : {"org.gnome.Nautilus", "vlc", "firefox-esr", "code_1.2+beta@x"}) {
        EXPECT_TRUE(isValidDesktopId(id)) << id;
    }
    for (const std::string& id :
         std::vector<std::string>{"", "../x", "a/b", "..", ".hidden", "-flag", "a b", "a\\b", "a\nb",
                                  std::string(256, 'a'), std::string("a\0b", 3)}) {
        EXPECT_FALSE(isValidDesktopId(id)) << id;
    }
}
