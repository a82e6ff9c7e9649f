#include "QuillmereCore/UnicodeText.hpp"

#include <gtest/gtest.h>

using namespace quillmere;

TEST(UnicodeText, EveryByteOutsideAValidSequenceBecomesOneReplacementCharacter) {
    struct Case {
        std::string text;
        std::string valid;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"caf\xC3\xA9 周会 \xF0\x9F\x8E\xB5", "caf\xC3\xA9 周会 \xF0\x9F\x8E\xB5"}, // kept as it is
        {"caf\xE9", "caf" + r},                                                     // ISO-8859-1
        {"\xE5\x91", r + r},                                                        // cut short
        {"\xC0\xAF", r + r},                                                        // overlong "/"
        {"\xED\xA0\x80", r + r + r},                                                // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},                                        // beyond U+10FFFF
        {"\x80x\xFF", r + "x" + r},                                                 // stray bytes
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnicodeText::validUTF8(c.text), c.valid) << c.text;
        EXPECT_EQ(UnicodeText::isValidUTF8(c.text), c.text == c.valid) << c.text;
        EXPECT_TRUE(UnicodeText::isValidUTF8(UnicodeText::validUTF8(c.text))) << c.text;
    }
}
