#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// The [Desktop Entry] group of a .desktop file, with string values already unescaped (`\s`,
// `\n`, `\t`, `\r`, `\\`). Keys keep their locale suffix as written ("Name[zh_CN]"). Other
// groups (actions) are skipped.
struct DesktopEntry {
    std::map<std::string, std::string, std::less<>> values;

    // Nothing when the text has no [Desktop Entry] group or holds a line that is neither a
    // group header, a key=value pair nor a comment: desktops ignore such files, so do we.
    static std::optional<DesktopEntry> parse(std::string_view text);

    std::optional<std::string> value(std::string_view key) const;
    // The value for the best match of `locale` ("zh_CN.UTF-8", "de_DE@euro", "C"):
    // lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang, then the plain key.
    std::string localizedValue(std::string_view key, std::string_view locale) const;
    // "true" or "1"; anything else, or no value, is false.
    bool boolean(std::string_view key) const;

    std::string name() const { return value("Name").value_or(""); }
    std::string localizedName(std::string_view locale) const { return localizedValue("Name", locale); }
    std::string exec() const { return value("Exec").value_or(""); }
    std::string tryExec() const { return value("TryExec").value_or(""); }
    std::string icon() const { return value("Icon").value_or(""); }
    bool hidden() const { return boolean("Hidden"); }
    bool noDisplay() const { return boolean("NoDisplay"); }
};

// What the %i, %c and %k field codes of an Exec line stand for.
struct ExecFieldValues {
    std::string icon;     // %i becomes "--icon <icon>", or nothing when empty
    std::string name;     // %c, the translated name
    std::string location; // %k, the desktop file's path
};

// Splits an (already unescaped) Exec value into an argument vector by the desktop-entry rules:
// arguments separated by spaces, double quotes with `"`, `` ` ``, `$` and `\` escaped by a
// backslash inside, file and URL field codes removed (no files are passed), `%%` → `%`.
// Nothing when the line is malformed (an open quote, a lone `%`, an unknown field code) or
// names no program. Shell syntax has no meaning here: `;`, `|` or `$(…)` are literal text.
std::optional<std::vector<std::string>> execArguments(std::string_view exec,
                                                      const ExecFieldValues& fields = {});

// One argument written for an Exec line so that execArguments() gives it back unchanged:
// quoted when it holds a reserved character, `%` doubled.
std::string quoteExecArgument(std::string_view argument);

// A string value written for a .desktop file, so that parse() gives it back unchanged.
std::string escapeDesktopValue(std::string_view value);

// Whether `id` can name a desktop file ("org.gnome.Nautilus") without leaving the directory
// it is looked up in: letters, digits and `._+-@`, not starting with a dot or a dash.
bool isValidDesktopId(std::string_view id);

} // namespace quillmere
