#pragma once

#include "Quillmere/Views/Kit/Typography.hpp"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

class QPainter;

namespace quillmere {

// The symbol fonts the catalogue draws from, both Debian packages.
enum class SymbolFont : unsigned char {
    materialIcons,       // fonts-material-design-icons-iconfont
    materialDesignIcons, // fonts-materialdesignicons-webfont
};

struct SymbolGlyph {
    std::string_view name;
    SymbolFont font;
    char32_t codepoint;
    // Material's loudest speaker has two waves; a third one, drawn beside them, tells the top
    // level from the middle one.
    bool addsThirdWave = false;
};

// Every symbol the island draws, by the name the views use for it, and the glyph that stands in
// for it. Names that arrive as data (a device's symbol from the audio or Bluetooth services, a
// page's symbol from the settings) are here too. Sorted by name.
inline constexpr std::array symbolTable{
    SymbolGlyph{"airpods", SymbolFont::materialIcons, 0xf003},                 // earbuds
    SymbolGlyph{"airpods.gen3", SymbolFont::materialIcons, 0xf003},            // earbuds
    SymbolGlyph{"airpodsmax", SymbolFont::materialIcons, 0xf01f},              // headphones
    SymbolGlyph{"airpodspro", SymbolFont::materialIcons, 0xf004},              // earbuds_battery
    SymbolGlyph{"app.dashed", SymbolFont::materialIcons, 0xe3c2},              // crop_free
    SymbolGlyph{"arrow.clockwise", SymbolFont::materialIcons, 0xe5d5},         // refresh
    SymbolGlyph{"arrow.counterclockwise", SymbolFont::materialIcons, 0xe042},  // replay
    SymbolGlyph{"arrow.down.circle.fill", SymbolFont::materialIcons, 0xf181},  // arrow_circle_down
    SymbolGlyph{"arrow.down.doc.fill", SymbolFont::materialIcons, 0xf068},     // sim_card_download
    SymbolGlyph{"backward.fill", SymbolFont::materialIcons, 0xe020},           // fast_rewind
    SymbolGlyph{"battery.100percent.bolt", SymbolFont::materialIcons, 0xe1a3}, // battery_charging_full
    SymbolGlyph{"battery.25percent", SymbolFont::materialIcons, 0xebe0},       // battery_2_bar
    SymbolGlyph{"battery.75percent", SymbolFont::materialIcons, 0xebd4},       // battery_5_bar
    SymbolGlyph{"bell.and.waves.left.and.right.fill", SymbolFont::materialIcons,
                0xe7f7},                                                             // notifications_active
    SymbolGlyph{"bell.badge", SymbolFont::materialIcons, 0xe004},                    // notification_important
    SymbolGlyph{"bell.fill", SymbolFont::materialIcons, 0xe7f4},                     // notifications
    SymbolGlyph{"bell.slash.fill", SymbolFont::materialIcons, 0xe7f6},               // notifications_off
    SymbolGlyph{"calendar", SymbolFont::materialIcons, 0xe935},                      // calendar_today
    SymbolGlyph{"calendar.badge.plus", SymbolFont::materialDesignIcons, 0xf0f3},     // calendar-plus
    SymbolGlyph{"camera.viewfinder", SymbolFont::materialIcons, 0xe3b5},             // center_focus_weak
    SymbolGlyph{"capsule.inset.filled", SymbolFont::materialIcons, 0xe9f5},          // toggle_off
    SymbolGlyph{"checkmark", SymbolFont::materialIcons, 0xe5ca},                     // check
    SymbolGlyph{"checkmark.circle.fill", SymbolFont::materialIcons, 0xe86c},         // check_circle
    SymbolGlyph{"chevron.down", SymbolFont::materialIcons, 0xe5cf},                  // expand_more
    SymbolGlyph{"circle", SymbolFont::materialIcons, 0xe836},                        // radio_button_unchecked
    SymbolGlyph{"circle.lefthalf.filled", SymbolFont::materialIcons, 0xeb37},        // contrast
    SymbolGlyph{"cpu", SymbolFont::materialIcons, 0xe322},                           // memory
    SymbolGlyph{"cup.and.saucer", SymbolFont::materialIcons, 0xefef},                // coffee
    SymbolGlyph{"cup.and.saucer.fill", SymbolFont::materialIcons, 0xe541},           // local_cafe
    SymbolGlyph{"display", SymbolFont::materialIcons, 0xef5b},                       // monitor
    SymbolGlyph{"doc.on.clipboard", SymbolFont::materialDesignIcons, 0xf14d},        // clipboard-outline
    SymbolGlyph{"doc.on.clipboard.fill", SymbolFont::materialIcons, 0xe14f},         // content_paste
    SymbolGlyph{"doc.on.doc", SymbolFont::materialIcons, 0xe14d},                    // content_copy
    SymbolGlyph{"doc.text.fill", SymbolFont::materialIcons, 0xe873},                 // description
    SymbolGlyph{"dot.radiowaves.left.and.right", SymbolFont::materialIcons, 0xe51e}, // sensors
    SymbolGlyph{"faceid", SymbolFont::materialIcons, 0xe87c},                        // face
    SymbolGlyph{"flag.fill", SymbolFont::materialIcons, 0xe153},                     // flag
    SymbolGlyph{"folder", SymbolFont::materialIcons, 0xe2c7},                        // folder
    SymbolGlyph{"forward.fill", SymbolFont::materialIcons, 0xe01f},                  // fast_forward
    SymbolGlyph{"headphones", SymbolFont::materialIcons, 0xf01f},                    // headphones
    SymbolGlyph{"hifispeaker.2.fill", SymbolFont::materialIcons, 0xe32e},            // speaker_group
    SymbolGlyph{"hifispeaker.fill", SymbolFont::materialIcons, 0xe32d},              // speaker
    SymbolGlyph{"homepod.fill", SymbolFont::materialDesignIcons, 0xf4c3},            // speaker
    SymbolGlyph{"ipad", SymbolFont::materialIcons, 0xe331},                          // tablet_mac
    SymbolGlyph{"iphone", SymbolFont::materialIcons, 0xe325},                        // phone_iphone
    SymbolGlyph{"keyboard", SymbolFont::materialIcons, 0xe312},                      // keyboard
    SymbolGlyph{"keyboard.fill", SymbolFont::materialIcons, 0xf028},                 // keyboard_alt
    SymbolGlyph{"leaf.fill", SymbolFont::materialIcons, 0xea35},                     // eco
    SymbolGlyph{"macmini.fill", SymbolFont::materialIcons, 0xe30b},                  // desktop_mac
    SymbolGlyph{"magicmouse.fill", SymbolFont::materialIcons, 0xe323},               // mouse
    SymbolGlyph{"magnifyingglass", SymbolFont::materialIcons, 0xe8b6},               // search
    SymbolGlyph{"memorychip", SymbolFont::materialIcons, 0xe30d},                    // developer_board
    SymbolGlyph{"mic.fill", SymbolFont::materialIcons, 0xe029},                      // mic
    SymbolGlyph{"moon", SymbolFont::materialIcons, 0xf03d},                          // nightlight
    SymbolGlyph{"moon.fill", SymbolFont::materialIcons, 0xe51c},                     // dark_mode
    SymbolGlyph{"moon.zzz.fill", SymbolFont::materialIcons, 0xef44},                 // bedtime
    SymbolGlyph{"music.mic", SymbolFont::materialIcons, 0xec0b},                     // lyrics
    SymbolGlyph{"music.note", SymbolFont::materialIcons, 0xe405},                    // music_note
    SymbolGlyph{"pause.fill", SymbolFont::materialIcons, 0xe034},                    // pause
    SymbolGlyph{"phone.down.fill", SymbolFont::materialIcons, 0xe0b1},               // call_end
    SymbolGlyph{"phone.fill", SymbolFont::materialIcons, 0xe0cd},                    // phone
    SymbolGlyph{"pin", SymbolFont::materialDesignIcons, 0xf403},                     // pin
    SymbolGlyph{"pin.fill", SymbolFont::materialIcons, 0xf10d},                      // push_pin
    SymbolGlyph{"play.fill", SymbolFont::materialIcons, 0xe037},                     // play_arrow
    SymbolGlyph{"plus", SymbolFont::materialIcons, 0xe145},                          // add
    SymbolGlyph{"plus.circle.fill", SymbolFont::materialIcons, 0xe147},              // add_circle
    SymbolGlyph{"quote.bubble.fill", SymbolFont::materialIcons, 0xe244},             // format_quote
    SymbolGlyph{"record.circle.fill", SymbolFont::materialIcons, 0xe837},            // radio_button_checked
    SymbolGlyph{"rectangle.and.hand.point.up.left.filled", SymbolFont::materialIcons, 0xe913}, // touch_app
    SymbolGlyph{"slider.horizontal.3", SymbolFont::materialIcons, 0xe429},                     // tune
    SymbolGlyph{"sparkles.rectangle.stack", SymbolFont::materialIcons, 0xe661}, // auto_awesome_motion
    SymbolGlyph{"speaker.slash.fill", SymbolFont::materialIcons, 0xe04f},       // volume_off
    // Each level shows as many waves as its name says: a bare speaker next to a low level
    // would read as muted.
    SymbolGlyph{"speaker.wave.1.fill", SymbolFont::materialIcons, 0xe04d},       // volume_down
    SymbolGlyph{"speaker.wave.2.fill", SymbolFont::materialIcons, 0xe050},       // volume_up
    SymbolGlyph{"speaker.wave.3.fill", SymbolFont::materialIcons, 0xe050, true}, // volume_up + wave
    SymbolGlyph{"stopwatch", SymbolFont::materialIcons, 0xe425},                 // timer
    SymbolGlyph{"sun.max.fill", SymbolFont::materialIcons, 0xe518},              // light_mode
    SymbolGlyph{"sun.min.fill", SymbolFont::materialIcons, 0xe1ad},              // brightness_low
    SymbolGlyph{"switch.2", SymbolFont::materialIcons, 0xe9f6},                  // toggle_on
    SymbolGlyph{"timer", SymbolFont::materialIcons, 0xe01b},                     // av_timer
    SymbolGlyph{"trash", SymbolFont::materialIcons, 0xe872},                     // delete
    SymbolGlyph{"tray.and.arrow.down.fill", SymbolFont::materialIcons, 0xe168},  // move_to_inbox
    SymbolGlyph{"tray.full.fill", SymbolFont::materialIcons, 0xe97f},            // all_inbox
    SymbolGlyph{"video.fill", SymbolFont::materialIcons, 0xe04b},                // videocam
    SymbolGlyph{"wand.and.stars", SymbolFont::materialIcons, 0xe663},            // auto_fix_high
    SymbolGlyph{"waveform.circle", SymbolFont::materialIcons, 0xe1b8},           // graphic_eq
    SymbolGlyph{"wifi", SymbolFont::materialIcons, 0xe63e},                      // wifi
    SymbolGlyph{"xmark", SymbolFont::materialIcons, 0xe5cd},                     // close
    SymbolGlyph{"xmark.circle.fill", SymbolFont::materialIcons, 0xe5c9},         // cancel
};
static_assert(std::is_sorted(symbolTable.begin(), symbolTable.end(),
                             [](const SymbolGlyph& a, const SymbolGlyph& b) { return a.name < b.name; }),
              "symbolTable is searched by bisection");

// A symbol by name. Names written in the source are checked when the program is compiled, so
// a view cannot ask for a symbol the catalogue lacks: `SymbolName name = "play.fill";`. Names
// that arrive as data go through fromData() and may be unknown; an unknown symbol draws nothing.
class SymbolName {
public:
    constexpr SymbolName() = default;
    consteval SymbolName(const char* name) : index_(literalIndex(name)) {} // NOLINT: implicit on purpose

    static SymbolName fromData(std::string_view name);
    // A known name as it is, else `fallback`.
    static SymbolName fromData(std::string_view name, SymbolName fallback);

    bool isKnown() const { return index_ >= 0; }
    std::string_view name() const;
    const SymbolGlyph* glyph() const;

    friend bool operator==(const SymbolName&, const SymbolName&) = default;

private:
    static consteval int literalIndex(const char* name) {
        const std::string_view wanted(name);
        for (std::size_t i = 0; i < symbolTable.size(); ++i) {
            if (symbolTable[i].name == wanted) {
                return static_cast<int>(i);
            }
        }
        // Not a constant expression: the compiler rejects the unknown literal here.
        throw "symbol missing from symbolTable";
    }

    int index_ = -1;
};

// How a symbol is being moved by an effect or a transition at this moment.
struct SymbolAppearance {
    double scale = 1;
    double opacity = 1;
    double rotationDegrees = 0;
    QPointF offset{}; // in points
};

// Registers the installed symbol fonts with the application once (needs a QGuiApplication).
// Returns false when neither font is installed; symbols then draw nothing.
bool loadSymbolFonts();
// The family name a symbol font was registered under, empty if it is not installed.
QString symbolFontFamily(SymbolFont font);

// A symbol at a point size occupies a square this wide: the glyph's em box, 1.2 × the size, so
// a symbol's drawn height comes out close to a text's capital height at the same size.
QSizeF symbolSize(double pointSize);

// Draws `name` centred on `centre` (or in `rect`). Symbols have a single weight; heavier
// weights are drawn with an outline of the glyph in the same colour. Returns false for an
// unknown symbol or a missing font, when nothing is drawn.
bool drawSymbol(QPainter& painter, SymbolName name, QPointF centre, double pointSize, const QColor& color,
                FontWeight weight = FontWeight::regular, const SymbolAppearance& appearance = {});
bool drawSymbol(QPainter& painter, SymbolName name, const QRectF& rect, double pointSize, const QColor& color,
                FontWeight weight = FontWeight::regular, const SymbolAppearance& appearance = {});

} // namespace quillmere
