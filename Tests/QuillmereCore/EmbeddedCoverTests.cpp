/*
 * Builds minimal Ogg, FLAC and ID3 files byte by byte and checks what EmbeddedCover::extract
 * returns. It must give the embedded picture bytes, prefer the front cover, give nothing when no
 * usable picture is present, and never give a picture from a truncated file whose full form holds
 * none. The helpers write integers in the byte orders these formats use, encode base64 for
 * pictures in Vorbis comments, and wrap packets and frames in their container headers.
 */
#include "QuillmereCore/EmbeddedCover.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quillmere;

namespace {

// Big-endian, most significant byte first, the order used for the FLAC picture fields below.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}
// Little-endian, the order used for Vorbis comment lengths and the Ogg serial number.
std::string le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}
// Syncsafe form keeps seven bits per byte with the top bit clear, so 200 becomes the bytes 0, 0,
// 1, 72.
std::string syncsafe(std::uint32_t v) {
    return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
            static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}

// Standard base64 with = padding: a leftover single byte gives two characters and "==", and two
// leftover bytes give three characters and "=".
std::string base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Only full three-byte groups are handled here; the loop stops when fewer than three bytes
    // remain, and the branches below handle a leftover of one or two.
    for (; i + 2 < bytes.size(); i += 3) {
        const auto n = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                       (static_cast<std::uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<std::uint8_t>(bytes[i + 2]);
        out +=
            {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63]};
    }
    if (i + 1 == bytes.size()) {
        const auto n = static_cast<std::uint8_t>(bytes[i]) << 16;
        out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const auto n =
            (static_cast<std::uint8_t>(bytes[i]) << 16) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8);
        out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
    }
    return out;
}

// A FLAC picture block.
std::string pictureBlock(std::uint32_t type, const std::string& data) {
    // The fields in order are picture type, MIME length and text, description length and text,
    // width 1, height 1, depth 24, colour count 0, and data length followed by the data.
    return be32(type) + be32(9) + "image/png" + be32(4) + "desc" + be32(1) + be32(1) + be32(24) + be32(0) +
           be32(static_cast<std::uint32_t>(data.size())) + data;
}

// Ogg pages of one stream carrying the given packets, split into pages of at most `perPage`
// lacing values so that packets span pages.
std::string ogg(const std::vector<std::string>& packets, std::size_t perPage = 255) {
    // Each packet becomes 255-byte segments plus a final shorter one. A packet whose length is a
    // multiple of 255 ends with a zero-length segment, which is what marks where it ends.
    std::vector<std::pair<std::uint8_t, std::string>> segments;
    for (const auto& packet : packets) {
        std::size_t at = 0;
        while (packet.size() - at >= 255) {
            segments.emplace_back(255, packet.substr(at, 255));
            at += 255;
        }
        segments.emplace_back(static_cast<std::uint8_t>(packet.size() - at), packet.substr(at));
    }
    std::string out;
    for (std::size_t first = 0; first < segments.size(); first += perPage) {
        const std::size_t count = std::min(perPage, segments.size() - first);
        // The page header is the capture pattern, zero version and header-type bytes, eight zero
        // granule bytes, serial 0x1234, and eight zero bytes for the sequence number and checksum.
        out += std::string("OggS") + '\0' + '\0' + std::string(8, '\0') + le32(0x1234) + std::string(8, '\0');
        // Then comes the segment count, one lacing byte per segment, and the data of those
        // segments joined together.
        out += static_cast<char>(count);
        std::string data;
        for (std::size_t i = first; i < first + count; ++i) {
            out += static_cast<char>(segments[i].first);
            data += segments[i].second;
        }
        out += data;
    }
    return out;
}

std::string vorbisComments(const std::vector<std::string>& entries) {
    // The vendor string "tester" with its length, then the entry count, then each entry prefixed
    // by its length.
    std::string out = le32(6) + "tester" + le32(static_cast<std::uint32_t>(entries.size()));
    for (const auto& entry : entries) {
        out += le32(static_cast<std::uint32_t>(entry.size())) + entry;
    }
    return out;
}

std::string id3Frame(const std::string& id, const std::string& content, bool v24) {
    const auto size = static_cast<std::uint32_t>(content.size());
    // ID3v2.4 frame sizes are syncsafe and v2.3 sizes are plain big-endian; the two zero bytes are
    // the frame flags.
    return id + (v24 ? syncsafe(size) : be32(size)) + std::string(2, '\0') + content;
}

std::string apic(std::uint8_t type, const std::string& data) {
    // A text-encoding byte, the NUL-ended MIME type, the picture type, the NUL-ended description
    // "cover", then the image bytes.
    return std::string(1, '\0') + "image/jpeg" + '\0' + static_cast<char>(type) + "cover" + '\0' + data;
}

std::string id3(const std::string& frames, std::uint8_t major) {
    // The header is "ID3", the major version, zero revision and flags, and a syncsafe size
    // covering the frames plus the 16 bytes of zero padding that follow them.
    return "ID3" + std::string{static_cast<char>(major), '\0', '\0'} +
           syncsafe(static_cast<std::uint32_t>(frames.size() + 16)) + frames + std::string(16, '\0');
}

} // namespace

TEST(EmbeddedCover, FindsTheCoverInTheTagsOfCommonFormats) {
    const std::string front = "\x89PNG front cover bytes";
    const std::string back = "back cover bytes";
    const std::string big(70000, 'p'); // spans many Ogg pages
    const std::string identification = std::string("\x01vorbis") + std::string(23, '\0');
    const auto picture = [](std::uint32_t type, const std::string& data) {
        return "METADATA_BLOCK_PICTURE=" + base64(pictureBlock(type, data));
    };
    // "fLaC" and a stream-info block (type 0, 34 bytes), then a last block of type 6: a picture.
    const std::string flacHead = "fLaC" + std::string{'\x00', '\x00', '\x00', '\x22'} + std::string(34, '\0');
    // Built in place: GCC 12 at -O3 reports a false overlap (-Wrestrict) in the string sum.
    std::string flacPicture = "\x86";
    flacPicture += std::string{'\x00', '\x00', static_cast<char>(pictureBlock(3, front).size())};
    flacPicture += pictureBlock(3, front);
    struct Case {
        const char* name;
        std::string file;
        std::optional<std::string> cover;
    };
    // The cases cover each container. They check that picture type 3 wins over others, that a lone
    // non-front picture is still returned, and that a lowercase comment key is accepted. They also
    // cover a cover split across Ogg pages and inputs with no picture or an undecodable one. In
    // the ID3v2.2 PIC frame the size 5 + 6 + data length counts the encoding byte, the
    // three-letter format and the type byte, then "cover" with its NUL.
    const Case cases[] = {
        {"Ogg Vorbis",
         ogg({identification, "\x03vorbis" + vorbisComments({"TITLE=Tide", picture(3, front)}) + "\x01",
              "setup"}),
         front},
        {"Ogg Vorbis, the front cover wins",
         ogg({identification, "\x03vorbis" + vorbisComments({picture(4, back), picture(3, front)}), "setup"}),
         front},
        {"Ogg Vorbis, any picture beats none",
         ogg({identification,
              "\x03vorbis" + vorbisComments({"metadata_block_picture=" + base64(pictureBlock(0, back))})}),
         back},
        {"Ogg Opus, a cover across pages",
         ogg({"OpusHead", "OpusTags" + vorbisComments({picture(3, big)})}, 3), big},
        {"Ogg without a picture", ogg({identification, "\x03vorbis" + vorbisComments({"TITLE=Tide"})}),
         std::nullopt},
        {"Ogg with broken base64",
         ogg({identification, "\x03vorbis" + vorbisComments({"METADATA_BLOCK_PICTURE=@@@@"})}), std::nullopt},
        {"FLAC", flacHead + flacPicture, front},
        {"FLAC behind an ID3 tag", id3("", 3) + flacHead + flacPicture, front},
        {"ID3v2.3",
         id3(id3Frame("TIT2", std::string("\0Tide", 5), false) + id3Frame("APIC", apic(3, front), false), 3),
         front},
        {"ID3v2.4, the front cover wins",
         id3(id3Frame("APIC", apic(0, back), true) + id3Frame("APIC", apic(3, front), true), 4), front},
        {"ID3v2.2",
         id3("PIC" + std::string{'\0', '\0', static_cast<char>(5 + 6 + front.size())} + std::string(1, '\0') +
                 "PNG" + '\x03' + "cover" + '\0' + front,
             2),
         front},
        {"ID3 without a picture", id3(id3Frame("TIT2", std::string("\0Tide", 5), false), 3), std::nullopt},
        {"not a media file", "<html>hello</html>", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EmbeddedCover::extract(c.file), c.cover) << c.name;
        // Cut anywhere (a head too short, a broken download), the bytes are never overrun and
        // no picture appears that the file does not hold.
        for (std::size_t cut = 0; cut < c.file.size(); cut += 1 + c.file.size() / 97) {
            // The step of 1 + size / 97 limits each file to fewer than about a hundred prefixes,
            // starting with the empty one, and never reaches the full length.
            const auto partial = EmbeddedCover::extract(std::string_view(c.file).substr(0, cut));
            // A prefix may yield a picture only when the whole file has one; the test does not
            // require it to match the full result.
            EXPECT_TRUE(!partial || c.cover) << c.name << " cut at " << cut;
        }
    }
}

TEST(EmbeddedCover, Base64) {
    // Padding is optional, while a space or a single character, which cannot carry a whole byte,
    // makes decoding fail; empty input decodes to an empty string.
    EXPECT_EQ(EmbeddedCover::decodeBase64("aGVsbG8="), "hello");
    EXPECT_EQ(EmbeddedCover::decodeBase64("aGVsbG8"), "hello");
    EXPECT_EQ(EmbeddedCover::decodeBase64(""), "");
    EXPECT_EQ(EmbeddedCover::decodeBase64("aGVs bG8="), std::nullopt);
    EXPECT_EQ(EmbeddedCover::decodeBase64("a"), std::nullopt);
}
