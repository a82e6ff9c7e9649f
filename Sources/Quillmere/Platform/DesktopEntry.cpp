#include "Quillmere/Platform/DesktopEntry.hpp"

namespace quillmere {

namespace {

constexpr std::string_view kGroup = "Desktop Entry";

std::string_view trimLeft(std::string_view text) {
    const auto start = text.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view trim(std::string_view text) {
    text = trimLeft(text);
    const auto end = text.find_last_not_of(" \t");
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// Escapes other than the five of the format are kept as written: Exec lines in the wild use
// `\"` and `\$` directly, and their meaning belongs to the Exec rules, not to this layer.
std::string unescapeValue(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out.push_back(raw[i]);
            continue;
        }
        switch (raw[i + 1]) {
        case 's':
            out.push_back(' ');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case '\\':
            out.push_back('\\');
            break;
        default:
            out.push_back('\\');
            out.push_back(raw[i + 1]);
            break;
        }
        ++i;
    }
    return out;
}

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool isReserved(char c) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    return reserved.find(c) != std::string_view::npos;
}

bool escapedInQuotes(char c) {
    return c == '"' || c == '`' || c == '$' || c == '\\';
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text) {
    DesktopEntry entry;
    bool inGroup = false;
    bool sawGroup = false;
    bool sawAnyGroup = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string_view content = trimLeft(line);
        if (content.empty() || content.front() == '#') {
            continue;
        }
        if (content.front() == '[') {
            const std::string_view header = trim(content);
            if (header.back() != ']') {
                return std::nullopt;
            }
            const std::string_view group = header.substr(1, header.size() - 2);
            inGroup = group == kGroup;
            if (inGroup && sawGroup) {
                return std::nullopt;
            }
            sawGroup = sawGroup || inGroup;
            sawAnyGroup = true;
            continue;
        }
        const auto equals = content.find('=');
        if (equals == std::string_view::npos || !sawAnyGroup) {
            return std::nullopt;
        }
        const std::string_view key = trim(content.substr(0, equals));
        if (key.empty()) {
            return std::nullopt;
        }
        if (inGroup) {
            entry.values.insert_or_assign(std::string(key),
                                          unescapeValue(trimLeft(content.substr(equals + 1))));
        }
    }
    if (!sawGroup) {
        return std::nullopt;
    }
    return entry;
}

std::optional<std::string> DesktopEntry::value(std::string_view key) const {
    const auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::string DesktopEntry::localizedValue(std::string_view key, std::string_view locale) const {
    // "lang_COUNTRY.ENCODING@MODIFIER": the encoding plays no part in the match.
    std::string_view modifier;
    if (const auto at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    if (const auto dot = locale.find('.'); dot != std::string_view::npos) {
        locale = locale.substr(0, dot);
    }
    std::string_view lang = locale;
    std::string_view country;
    if (const auto underscore = locale.find('_'); underscore != std::string_view::npos) {
        lang = locale.substr(0, underscore);
        country = locale.substr(underscore + 1);
    }
    std::vector<std::string> suffixes;
    if (!lang.empty() && lang != "C" && lang != "POSIX") {
        const std::string base(lang);
        if (!country.empty() && !modifier.empty()) {
            suffixes.push_back(base + "_" + std::string(country) + "@" + std::string(modifier));
        }
        if (!country.empty()) {
            suffixes.push_back(base + "_" + std::string(country));
        }
        if (!modifier.empty()) {
            suffixes.push_back(base + "@" + std::string(modifier));
        }
        suffixes.push_back(base);
    }
    for (const auto& suffix : suffixes) {
        if (auto found = value(std::string(key) + "[" + suffix + "]")) {
            return *found;
        }
    }
    return value(key).value_or("");
}

bool DesktopEntry::boolean(std::string_view key) const {
    const auto found = value(key);
    return found && (*found == "true" || *found == "1");
}

std::optional<std::vector<std::string>> execArguments(std::string_view exec, const ExecFieldValues& fields) {
    std::vector<std::string> arguments;
    std::string current;
    bool started = false; // distinguishes an empty quoted argument from no argument
    bool quoted = false;
    const auto finish = [&] {
        if (started) {
            arguments.push_back(std::move(current));
        }
        current.clear();
        started = false;
    };
    const auto append = [&](std::string_view text) {
        current.append(text);
        started = started || !text.empty();
    };

    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == '%') {
            if (i + 1 == exec.size()) {
                return std::nullopt;
            }
            const char code = exec[++i];
            switch (code) {
            case '%':
                append("%");
                break;
            case 'f':
            case 'F':
            case 'u':
            case 'U':
            case 'd': // the rest are deprecated and expand to nothing
            case 'D':
            case 'n':
            case 'N':
            case 'v':
            case 'm':
                break;
            case 'i':
                // Two arguments only when it stands alone; inside another argument it is dropped.
                if (!quoted && !started && (i + 1 == exec.size() || isSeparator(exec[i + 1])) &&
                    !fields.icon.empty()) {
                    arguments.push_back("--icon");
                    arguments.push_back(fields.icon);
                }
                break;
            case 'c':
                append(fields.name);
                break;
            case 'k':
                append(fields.location);
                break;
            default:
                return std::nullopt;
            }
            continue;
        }
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() && escapedInQuotes(exec[i + 1])) {
                current.push_back(exec[++i]);
            } else {
                current.push_back(c);
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            started = true;
        } else if (c == '\\') {
            if (i + 1 == exec.size()) {
                return std::nullopt;
            }
            append(std::string_view(&exec[++i], 1));
        } else if (isSeparator(c)) {
            finish();
        } else {
            append(std::string_view(&c, 1));
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    finish();
    if (arguments.empty() || arguments.front().empty()) {
        return std::nullopt;
    }
    return arguments;
}

std::string quoteExecArgument(std::string_view argument) {
    bool needsQuotes = argument.empty();
    for (const char c : argument) {
        needsQuotes = needsQuotes || isReserved(c);
    }
    std::string out;
    if (needsQuotes) {
        out.push_back('"');
    }
    for (const char c : argument) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (needsQuotes && escapedInQuotes(c)) {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    if (needsQuotes) {
        out.push_back('"');
    }
    return out;
}

std::string escapeDesktopValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        switch (value[i]) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            // Spaces after the `=` are not part of the value, so leading ones are escaped.
            out += out.empty() ? "\\s" : " ";
            break;
        default:
            out.push_back(value[i]);
            break;
        }
    }
    return out;
}

bool isValidDesktopId(std::string_view id) {
    if (id.empty() || id.size() > 255 || id.front() == '.' || id.front() == '-') {
        return false;
    }
    for (const char c : id) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '_' || c == '+' || c == '-' || c == '@';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

} // namespace quillmere
