#include "QuillmereCore/DesktopNotification.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace quillmere {

// ---- image ----------------------------------------------------------------------------------------

std::shared_ptr<const NotificationImage>
NotificationImage::fromImageData(std::int32_t width, std::int32_t height, std::int32_t rowstride,
                                 bool hasAlpha, std::int32_t bitsPerSample, std::int32_t channels,
                                 const std::vector<std::uint8_t>& bytes) {
    if (width <= 0 || height <= 0 || rowstride <= 0 || bitsPerSample != 8 || channels != (hasAlpha ? 4 : 3)) {
        return nullptr;
    }
    const std::int64_t rowBytes = std::int64_t{width} * channels;
    if (rowstride < rowBytes) {
        return nullptr;
    }
    // The last row needs no padding after it; senders differ in whether they add it.
    const std::int64_t needed = std::int64_t{rowstride} * (height - 1) + rowBytes;
    if (static_cast<std::int64_t>(bytes.size()) < needed) {
        return nullptr;
    }
    const double factor = std::max(1.0, static_cast<double>(std::max(width, height)) / maxSide);
    auto image = std::make_shared<NotificationImage>();
    image->width = std::max(1, static_cast<int>(std::lround(width / factor)));
    image->height = std::max(1, static_cast<int>(std::lround(height / factor)));
    image->rgba.resize(static_cast<std::size_t>(image->width) * image->height * 4);
    // Each output pixel averages the source pixels its square covers, so scaled photos stay smooth.
    for (int y = 0; y < image->height; ++y) {
        const int y0 = std::min(height - 1, static_cast<int>(y * factor));
        const int y1 = std::clamp(static_cast<int>((y + 1) * factor), y0 + 1, height);
        for (int x = 0; x < image->width; ++x) {
            const int x0 = std::min(width - 1, static_cast<int>(x * factor));
            const int x1 = std::clamp(static_cast<int>((x + 1) * factor), x0 + 1, width);
            std::array<std::uint64_t, 4> sum{};
            for (int sy = y0; sy < y1; ++sy) {
                const std::uint8_t* row = bytes.data() + static_cast<std::size_t>(sy) * rowstride;
                for (int sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* p = row + static_cast<std::size_t>(sx) * channels;
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    sum[3] += channels == 4 ? p[3] : 255;
                }
            }
            const auto count = static_cast<std::uint64_t>(y1 - y0) * static_cast<std::uint64_t>(x1 - x0);
            std::uint8_t* out = image->rgba.data() + (static_cast<std::size_t>(y) * image->width + x) * 4;
            for (std::size_t c = 0; c < 4; ++c) {
                out[c] = static_cast<std::uint8_t>(sum[c] / count);
            }
        }
    }
    return image;
}

// ---- markup ---------------------------------------------------------------------------------------

namespace {

void appendCodePoint(std::string& out, std::uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
    }
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The entity at text[i] ('&'): its characters and its length, or nothing when it is not one.
std::optional<std::pair<std::string, std::size_t>> entityAt(std::string_view text, std::size_t i) {
    const std::size_t semicolon = text.find(';', i + 1);
    if (semicolon == std::string_view::npos || semicolon - i > 12) {
        return std::nullopt;
    }
    const std::string_view name = text.substr(i + 1, semicolon - i - 1);
    const std::size_t length = semicolon - i + 1;
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> named{
        {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}}};
    for (const auto& [entity, value] : named) {
        if (name == entity) {
            return std::pair{std::string(value), length};
        }
    }
    if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        std::uint32_t cp = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
            return std::nullopt;
        }
        std::string out;
        appendCodePoint(out, cp);
        return std::pair{out, length};
    }
    return std::nullopt;
}

// Cuts before the first byte past `maxBytes` that does not start a character.
void cutToBytes(std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return;
    }
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
}

} // namespace

std::vector<NotificationTextRun> parseNotificationMarkup(std::string_view markup, std::size_t maxBytes) {
    std::vector<NotificationTextRun> runs;
    int bold = 0;
    int italic = 0;
    int underline = 0;
    std::size_t total = 0;
    std::string pending;
    const auto flush = [&] {
        if (pending.empty()) {
            return;
        }
        const bool b = bold > 0;
        const bool it = italic > 0;
        const bool u = underline > 0;
        if (!runs.empty() && runs.back().bold == b && runs.back().italic == it &&
            runs.back().underline == u) {
            runs.back().text += pending;
        } else {
            runs.push_back({pending, b, it, u});
        }
        total += pending.size();
        pending.clear();
    };
    for (std::size_t i = 0; i < markup.size() && total + pending.size() <= maxBytes;) {
        const char c = markup[i];
        if (c == '<') {
            // Only "<name", "</name" or "<!" opens a tag, and only if it closes before the
            // next "<": "a < b" and a tag cut off at the end are text.
            const std::size_t close = markup.find('>', i + 1);
            const std::size_t nextOpen = markup.find('<', i + 1);
            const char next = i + 1 < markup.size() ? markup[i + 1] : '\0';
            const char afterSlash = i + 2 < markup.size() ? markup[i + 2] : '\0';
            const auto isLetter = [](char ch) {
                return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
            };
            const bool opensTag = isLetter(next) || next == '!' || (next == '/' && isLetter(afterSlash));
            if (!opensTag || close == std::string_view::npos || nextOpen < close) {
                pending += c;
                ++i;
                continue;
            }
            std::string_view tag = markup.substr(i + 1, close - i - 1);
            const bool closing = !tag.empty() && tag.front() == '/';
            if (closing) {
                tag.remove_prefix(1);
            }
            const std::size_t nameEnd = tag.find_first_of(" \t\r\n/");
            const std::string_view name = tag.substr(0, nameEnd);
            int* depth = name == "b" || name == "B"   ? &bold
                         : name == "i" || name == "I" ? &italic
                         : name == "u" || name == "U" ? &underline
                                                      : nullptr;
            if (depth != nullptr) {
                flush();
                *depth = closing ? std::max(0, *depth - 1) : *depth + 1;
            }
            i = close + 1;
        } else if (c == '&') {
            if (const auto entity = entityAt(markup, i)) {
                pending += entity->first;
                i += entity->second;
            } else {
                pending += c;
                ++i;
            }
        } else {
            pending += c;
            ++i;
        }
    }
    flush();
    // Drop whatever lies past the limit, cutting the last run on a character boundary.
    std::size_t kept = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (kept + runs[r].text.size() > maxBytes) {
            cutToBytes(runs[r].text, maxBytes - kept);
            runs.resize(runs[r].text.empty() ? r : r + 1);
            break;
        }
        kept += runs[r].text.size();
    }
    return runs;
}

std::string plainText(const std::vector<NotificationTextRun>& runs) {
    std::string text;
    for (const auto& run : runs) {
        text += run.text;
    }
    return text;
}

// ---- notification ---------------------------------------------------------------------------------

std::vector<NotificationAction> DesktopNotification::buttons() const {
    std::vector<NotificationAction> result;
    for (const auto& action : actions) {
        if (action.key != "default" && result.size() < 3) {
            result.push_back(action);
        }
    }
    return result;
}

bool DesktopNotification::hasDefaultAction() const {
    return std::any_of(actions.begin(), actions.end(), [](const auto& a) { return a.key == "default"; });
}

std::optional<double> notificationDuration(std::int32_t expireTimeout, NotificationUrgency urgency) {
    if (urgency == NotificationUrgency::critical || expireTimeout == 0) {
        return std::nullopt;
    }
    if (expireTimeout < 0) {
        return 5.0;
    }
    return expireTimeout / 1000.0;
}

} // namespace quillmere
