// What the window tests cannot tell apart: which of Make char's two steps refuses a text, the
// limits of the number conversion, and the code page table itself.
#include <gtest/gtest.h>

#include <set>

#include "char_conversions.hpp"

namespace glyphwright {
namespace {

struct ParseCase {
    std::u16string text;
    std::optional<std::int32_t> value;
};

TEST(GlyphwrightCore, ParseInt32AcceptsDecimalIntegersOnly) {
    // The limits are tried on both sides, one step apart. The lowest value is written as
    // -2147483647 - 1 because the literal 2147483648 does not fit a 32-bit int.
    const ParseCase cases[] = {
        {u"2147483647", 2147483647},
        {u"-2147483648", -2147483647 - 1},
        {u"2147483648", std::nullopt},
        {u"-2147483649", std::nullopt},
        {u"  -0  ", 0},
        {u"+0065", 65},
        {u"00000000000000000000001", 1},
        {u"   ", std::nullopt},
        {u"+", std::nullopt},
        {u"-", std::nullopt},
        {u"+-1", std::nullopt},
        {u"- 1", std::nullopt},
        {u"6 5", std::nullopt},
        {u"1.5", std::nullopt},
        {u"1e2", std::nullopt},
        {u"0x41", std::nullopt},
        {u"1,000", std::nullopt},
        {u"\t65", std::nullopt},
        {u"\uFF16\uFF15", std::nullopt},  // full-width digits
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(parseInt32(c.text), c.value)
            << "text: \"" << std::string(c.text.begin(), c.text.end()) << '"';
    }
}

TEST(GlyphwrightCore, CodesFollowWindows1252) {
    const std::pair<std::int32_t, char16_t> cases[] = {
        {0, u'\0'},       {127, u'\u007F'}, {128, u'\u20AC'}, {129, u'\u0081'}, {138, u'\u0160'},
        {141, u'\u008D'}, {143, u'\u008F'}, {144, u'\u0090'}, {150, u'\u2013'}, {157, u'\u009D'},
        {159, u'\u0178'}, {160, u'\u00A0'}, {233, u'\u00E9'}, {255, u'\u00FF'},
    };
    // No table is passed, so this checks systemCodePage() and holds where that is Windows-1252.
    for (const auto& [code, character] : cases) {
        EXPECT_EQ(characterOfCode(code), character) << "code " << code;
    }
    EXPECT_EQ(characterOfCode(-1), std::nullopt);
    EXPECT_EQ(characterOfCode(256), std::nullopt);

    // 256 distinct characters mean that no two codes share one; otherwise retrieveChar would
    // return the lower code for both.
    std::set<char16_t> distinct;
    for (std::int32_t code = 0; code <= 255; ++code) distinct.insert(*characterOfCode(code));
    EXPECT_EQ(distinct.size(), 256u);
}

TEST(GlyphwrightCore, ConversionsUseTheCodePageTheyAreGiven) {
    // Works on a copy with one entry replaced: 0xE1 is 225, so that code now gives U+0410. U+00E1,
    // which stood there before, is then found nowhere in the copy.
    CodePage koi8 = windows1252();
    koi8[0xE1] = u'\u0410';  // CYRILLIC CAPITAL LETTER A in KOI8-R
    EXPECT_EQ(makeChar(u"225", koi8), u"\u0410");
    EXPECT_EQ(retrieveChar(u"\u0410", koi8), u"225");
    EXPECT_EQ(retrieveChar(u"\u0410", windows1252()), kNoMatches);
    EXPECT_EQ(retrieveChar(u"\u00E1", koi8), kNoMatches);
}

// The number fits 32 bits, so parseInt32 accepts it and characterOfCode refuses it. The message
// quotes the untrimmed text, hence the two spaces before the digits.
TEST(GlyphwrightCore, MakeCharRefusesANumberThatIsNoCode) {
    try {
        makeChar(u" 2147483647");
        FAIL() << "no exception";
    } catch (const InvalidCharCode& invalid) {
        EXPECT_EQ(invalid.message(), u"Sorry, but the code  2147483647 isn't a valid charcode.");
    }
}

}  // namespace
}  // namespace glyphwright
