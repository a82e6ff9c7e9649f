#include "PaintProbe.hpp"
#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"

#include <QFontMetrics>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>

using namespace quillmere;

namespace {

QImage drawn(SymbolName name, double size = 20, FontWeight weight = FontWeight::regular) {
    return test::render(40, 40, [&](QPainter& painter) {
        drawSymbol(painter, name, QPointF(20, 20), size, Qt::white, weight);
    });
}

} // namespace

TEST(SymbolCatalogue, EveryEntryIsAGlyphOfAnInstalledFont) {
    ASSERT_TRUE(loadSymbolFonts());
    for (const SymbolGlyph& glyph : symbolTable) {
        const QString family = symbolFontFamily(glyph.font);
        ASSERT_FALSE(family.isEmpty()) << glyph.name;
        EXPECT_TRUE(QFontMetrics(QFont(family)).inFontUcs4(glyph.codepoint)) << glyph.name;
        EXPECT_GT(test::inkCount(drawn(SymbolName::fromData(glyph.name))), 60) << glyph.name;
    }
}

TEST(SymbolCatalogue, CoversEverySymbolTheIslandShows) {
    // Named by the root view, the alert banners, the controls and the pages, and handed over as
    // data by the audio and Bluetooth services and the expanded card's tabs.
    const char* const names[] = {
        // root view: compact rows, droplet badges, drop target, thumbnails
        "phone.fill", "timer", "pause.fill", "tray.and.arrow.down.fill", "tray.full.fill",
        "cup.and.saucer.fill", "cpu", "music.note", "arrow.down.doc.fill",
        // alert banners
        "speaker.slash.fill", "speaker.wave.1.fill", "speaker.wave.2.fill", "speaker.wave.3.fill",
        "bell.fill", "bell.slash.fill", "sun.max.fill", "sun.min.fill", "battery.100percent.bolt",
        "battery.25percent", "battery.75percent", "checkmark.circle.fill", "dot.radiowaves.left.and.right",
        "faceid", "checkmark", "phone.down.fill", "moon.fill", "doc.on.clipboard.fill", "moon.zzz.fill",
        "bell.and.waves.left.and.right.fill",
        // controls and pages
        "play.fill", "backward.fill", "forward.fill", "pin", "pin.fill", "slider.horizontal.3", "music.mic",
        "chevron.down", "quote.bubble.fill", "stopwatch", "xmark", "flag.fill", "arrow.counterclockwise",
        "arrow.clockwise", "calendar.badge.plus", "plus.circle.fill", "circle", "trash", "plus",
        "doc.on.clipboard", "xmark.circle.fill", "folder", "doc.on.doc", "doc.text.fill", "cup.and.saucer",
        "moon", "record.circle.fill", "waveform.circle", "circle.lefthalf.filled", "camera.viewfinder",
        "arrow.down.circle.fill", "mic.fill", "video.fill", "app.dashed", "hifispeaker.2.fill",
        // tabs, devices (audio output and Bluetooth rules)
        "calendar", "switch.2", "airpodsmax", "airpodspro", "airpods.gen3", "headphones", "homepod.fill",
        "macmini.fill", "display", "hifispeaker.fill", "keyboard.fill", "magicmouse.fill",
        "rectangle.and.hand.point.up.left.filled", "iphone", "ipad",
        // manager console and status item
        "capsule.inset.filled", "leaf.fill", "memorychip", "sparkles.rectangle.stack", "wand.and.stars",
        "bell.badge", "keyboard", "wifi", "magnifyingglass"};
    for (const char* name : names) {
        const SymbolName symbol = SymbolName::fromData(name);
        EXPECT_TRUE(symbol.isKnown()) << name;
        EXPECT_EQ(symbol.name(), name);
    }
}

TEST(SymbolCatalogue, UnknownDataDrawsNothingOrTheFallback) {
    const SymbolName unknown = SymbolName::fromData("speaker.wave.9.fill");
    EXPECT_FALSE(unknown.isKnown());
    EXPECT_EQ(test::inkCount(drawn(unknown)), 0);
    EXPECT_EQ(SymbolName::fromData("", "speaker.wave.2.fill"), SymbolName("speaker.wave.2.fill"));
    // A literal is checked at compile time and equals the same name arriving as data.
    constexpr SymbolName literal = "airpodspro";
    EXPECT_EQ(SymbolName::fromData(std::string("airpodspro")), literal);
}

TEST(SymbolCatalogue, LevelsStayTellableApartAndWeightsThicken) {
    // The volume banner picks its speaker by level; each level must look different.
    const SymbolName levels[] = {"speaker.slash.fill", "speaker.wave.1.fill", "speaker.wave.2.fill",
                                 "speaker.wave.3.fill"};
    for (std::size_t i = 0; i < std::size(levels); ++i) {
        for (std::size_t j = i + 1; j < std::size(levels); ++j) {
            EXPECT_NE(drawn(levels[i]), drawn(levels[j])) << levels[i].name() << " / " << levels[j].name();
        }
    }
    // A wave for each step beside the speaker: even the lowest level is no bare (muted-looking)
    // cone, and every step up reaches further right.
    double previous = 0;
    for (const SymbolName level : {SymbolName("speaker.wave.1.fill"), SymbolName("speaker.wave.2.fill"),
                                   SymbolName("speaker.wave.3.fill")}) {
        const QRect ink = test::inkBounds(drawn(level));
        EXPECT_GT(ink.width(), 0.75 * ink.height()) << level.name();
        EXPECT_GT(ink.width(), previous + 4) << level.name();
        previous = ink.width();
    }
    EXPECT_GT(test::inkCount(drawn("play.fill", 20, FontWeight::bold)),
              test::inkCount(drawn("play.fill", 20, FontWeight::regular)));
}

TEST(SymbolCatalogue, ASymbolIsAsLargeAsItsSizeAndCentred) {
    const QRect ink = test::inkBounds(drawn("checkmark.circle.fill", 20));
    // Material glyphs fill about 20/24 of the 1.2 em box: close to the point size itself.
    EXPECT_NEAR(ink.width() / 2.0, 20, 2.5);
    EXPECT_NEAR(ink.center().x(), 40, 1.5);
    EXPECT_NEAR(ink.center().y(), 40, 1.5);
    EXPECT_EQ(symbolSize(20), QSizeF(24, 24));

    // Appearance: scaled by half and moved 5 to the right.
    const QRect moved = test::inkBounds(test::render(40, 40, [](QPainter& painter) {
        drawSymbol(painter, "checkmark.circle.fill", QPointF(20, 20), 20, Qt::white, FontWeight::regular,
                   {.scale = 0.5, .offset = QPointF(5, 0)});
    }));
    EXPECT_NEAR(moved.width(), ink.width() / 2.0, 2);
    EXPECT_NEAR(moved.center().x(), 50, 1.5);
}

TEST(SymbolCatalogue, NamesTheViewsSpellOutResolve) {
    // Literals handed to SymbolName are checked by the compiler; a literal that goes through
    // fromData() escapes that check, so the view sources are searched for those.
    const std::filesystem::path views =
        std::filesystem::path(QUILLMERE_FIXTURES_DIR) / "../../Sources/Quillmere/Views";
    ASSERT_TRUE(std::filesystem::is_directory(views));
    const std::regex literal(R"re(fromData\(\s*"([^"]*)")re");
    // Today every view hands fromData() a variable, so the search finds no literal at all; the
    // pattern is shown to find one, and the search to reach the calls, or it would pass on nothing.
    for (const std::string sample : {R"(SymbolName::fromData("speaker.wave.9.fill"))",
                                     "fromData(\n    \"speaker.wave.9.fill\", \"headphones\")"}) {
        std::smatch match;
        ASSERT_TRUE(std::regex_search(sample, match, literal)) << sample;
        EXPECT_EQ(match[1].str(), "speaker.wave.9.fill");
    }
    int files = 0;
    int calls = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(views)) {
        const auto extension = entry.path().extension();
        if (extension != ".cpp" && extension != ".hpp") {
            continue;
        }
        ++files;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (auto at = source.find("fromData("); at != std::string::npos;
             at = source.find("fromData(", at + 1)) {
            ++calls;
        }
        for (std::sregex_iterator it(source.begin(), source.end(), literal), end; it != end; ++it) {
            EXPECT_TRUE(SymbolName::fromData((*it)[1].str()).isKnown())
                << (*it)[1].str() << " in " << entry.path().filename();
        }
    }
    EXPECT_GT(files, 10);
    EXPECT_GT(calls, 0) << "the banners hand device symbols to fromData()";
}
