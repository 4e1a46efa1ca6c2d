// The text core through its C++ interface: text operations, sections, reads and writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "ini_text.hpp"
#include "lexiform.hpp"
#include "worked_examples.hpp"

namespace lexiform {
namespace {

using detail::TextOperationError;
using testing::kModExamples;
using testing::kReadExamples;
using testing::ModExample;
using testing::ReadExample;

std::u16string u16(std::string_view ascii) {
    return {ascii.begin(), ascii.end()};
}

std::optional<std::u16string> u16(std::optional<std::string_view> ascii) {
    return ascii ? std::optional(u16(*ascii)) : std::nullopt;
}

TEST(TextOperations, FindReportsFirstOneBasedPosition) {
    struct Case {
        std::u16string_view text, pattern;
        detail::Position position;
    };
    for (const auto& [text, pattern, position] : {
             Case{u"abcabc", u"bc", 2},
             Case{u"abcabc", u"abc", 1},
             Case{u"abc", u"x", 0},
             Case{u"ab", u"abc", 0},
             Case{u"", u"a", 0},
             Case{u"", u"", 0},
             Case{u"abc", u"", 1},
             // Units that share a byte with the pattern's first unit are no match.
             Case{u"\x5B5B\x5B00\x005B", u"[", 3},
             Case{u"\x0D0A\x0A0D\x0D00\r\n", u"\r\n", 4},
             Case{u"\xD83D\xDE00\xDE00", u"\xDE00\xDE00", 2},
         }) {
        EXPECT_EQ(detail::find(text, pattern), position) << std::string(text.begin(), text.end());
    }
}

TEST(TextOperations, SearchStartsAtOffset) {
    EXPECT_EQ(detail::search(u"abcabc", u"abc", 1), 3u);
    EXPECT_EQ(detail::search(u"abcabc", u"abc", 3), 3u);
    EXPECT_EQ(detail::search(u"abcabc", u"abc", 4), std::u16string_view::npos);
    EXPECT_EQ(detail::search(u"abc", u"", 3), 3u);
    EXPECT_EQ(detail::search(u"abc", u"", 4), std::u16string_view::npos);
}

TEST(TextOperations, SearchAgreesWithPlainFindOnLineBreakHeavyTexts) {
    // Texts and patterns over an alphabet of line break units, a bracket and units that share a
    // byte with them, at every length and start, cover every anchor and lane position.
    constexpr char16_t kAlphabet[] = {u'\r', u'\n', u'[', u'a', 0x0D0A, 0x0A0D};
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
    const auto randomText = [&](std::size_t length) {
        std::u16string text;
        for (std::size_t i = 0; i < length; ++i) text += kAlphabet[next() % std::size(kAlphabet)];
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const auto text = randomText(next() % 40);
        const auto pattern = randomText(1 + next() % 5);
        for (std::size_t from = 0; from <= text.size() + 1; ++from) {
            ASSERT_EQ(detail::search(text, pattern, from),
                      std::u16string_view(text).find(pattern, from))
                << round << " from " << from;
        }
    }
}

TEST(TextOperations, TailAndHeadCutAndRejectInvalidArguments) {
    EXPECT_EQ(detail::tail(u"abc", 1), u"abc");
    EXPECT_EQ(detail::tail(u"abc", 3), u"c");
    EXPECT_EQ(detail::tail(u"abc", 4), u"");
    EXPECT_EQ(detail::tail(u"abc", 9), u"");
    EXPECT_THROW(detail::tail(u"abc", 0), TextOperationError);
    EXPECT_THROW(detail::tail(u"", -1), TextOperationError);
    EXPECT_EQ(detail::head(u"abc", 0), u"");
    EXPECT_EQ(detail::head(u"abc", 2), u"ab");
    EXPECT_EQ(detail::head(u"abc", 7), u"abc");
    EXPECT_THROW(detail::head(u"abc", -1), TextOperationError);
}

TEST(TextOperations, ReplaceAllGoesLeftToRightWithoutOverlapOrRescan) {
    struct Case {
        std::u16string_view text, from, to, result;
    };
    for (const auto& [text, from, to, result] : {
             Case{u"aaaa", u"aa", u"a", u"aa"},
             Case{u"aaa", u"aa", u"b", u"ba"},
             Case{u"abab", u"ab", u"abab", u"abababab"},
             Case{u"abc", u"", u"x", u"abc"},
             Case{u"abc", u"x", u"y", u"abc"},
             Case{u"\r\n\r\n\r\n\r\n\r\n", u"\r\n\r\n", u"\r\n", u"\r\n\r\n\r\n"},
             Case{u"", u"a", u"b", u""},
         }) {
        EXPECT_EQ(detail::replaceAll(text, from, to), result)
            << std::string(text.begin(), text.end());
    }
}

TEST(GetSection, CutsFromFirstHeaderToLineBeforeNextBracket) {
    struct Case {
        std::string_view text, section, result;
    };
    for (const auto& [text, section, result] : {
             Case{"[a]\r\nk=1\r\n[b]\r\nk=2", "a", "[a]\r\nk=1"},
             Case{"[a]\r\nk=1\r\n[b]\r\nk=2", "b", "[b]\r\nk=2"},
             Case{"[a]\r\nk=1\r\n\r\n[b]", "a", "[a]\r\nk=1\r\n"},
             Case{"[a]\r\n[x]=1\r\nk=2\r\n[b]", "a", "[a]"},
             Case{"[a]", "a", "[a]"},
             Case{"x=[a]\r\n[a]\r\nk=1", "a", "[a]"},
         }) {
        EXPECT_EQ(detail::getSection(u16(text), u16(section)), u16(result)) << text;
    }
    EXPECT_THROW(detail::getSection(u"[a]\r\nk=1", u"b"), TextOperationError);
}

class ReadStringExample : public ::testing::TestWithParam<ReadExample> {};

TEST_P(ReadStringExample, GivesDocumentedValue) {
    const auto& row = GetParam();
    EXPECT_EQ(readString(u16(row.input), u16(row.key), u16(row.section)), u16(row.value));
}

INSTANTIATE_TEST_SUITE_P(Documented, ReadStringExample, ::testing::ValuesIn(kReadExamples));

TEST(ReadString, EdgeCases) {
    for (const auto& row : {
             ReadExample{"", "k", "a", ""},
             ReadExample{"k=1\r\n[a]", "k", "a", ""},
             ReadExample{"[a]\r\nk=1\r\n", "k", "a", "1"},
             ReadExample{"[a]\rk=1\rm=2", "k", "a", "1\rm=2"},
             ReadExample{"[a]\r\nk= 1 ", "k", "a", " 1 "},
             ReadExample{"x=[a]\r\nk=1\r\n[a]\r\nk=2", "k", "a", "1"},
             ReadExample{"[a]\r\nk=1\r\n[b]\r\nk=2\r\n[a]\r\nk=3", "k", "a", "1"},
             ReadExample{"[a]\r\nk", "k", "a", ""},
             ReadExample{"[a]\r\nk=", "k", "a", ""},
             ReadExample{"k=\r\n[a]\r\nxk", "k", "a", ""},
         }) {
        EXPECT_EQ(readString(u16(row.input), u16(row.key), u16(row.section)), u16(row.value))
            << row.input;
    }
}

TEST(ReadString, SkipsExactlyOneUnitAfterTheKeyEvenInsideASurrogatePair) {
    EXPECT_EQ(readString(u"[a]\r\nk\xD83D\xDE00x\r\nk=1", u"k", u"a"), u"\xDE00x");
}

class ModStringExample : public ::testing::TestWithParam<ModExample> {};

TEST_P(ModStringExample, GivesTheExpectedTexts) {
    const auto& row = GetParam();
    const auto result =
        modString(u16(row.current), u16(row.newContent), u16(row.key), u16(row.section));
    EXPECT_EQ(result.returned, u16(row.returned));
    EXPECT_EQ(result.written, u16(row.written));
}

INSTANTIATE_TEST_SUITE_P(Documented, ModStringExample, ::testing::ValuesIn(kModExamples));

// Texts beyond the plain-text limit: the key counts only as a line of its section that begins
// with key + "=", and only the section at its first header is changed.
INSTANTIATE_TEST_SUITE_P(
    BeyondPlainText, ModStringExample,
    ::testing::Values(
        // A longer key ending in the key's name keeps its value.
        ModExample{"[a]\r\nmykey=5\r\nkey=7", "9", "key", "a", "[a]\r\nmykey=5\r\nkey=9",
                   "[a]\r\nmykey=5\r\nkey=9"},
        ModExample{"[a]\r\nmykey=5", "9", "key", "a", "[a]\r\nmykey=5\r\nkey=9",
                   "[a]\r\nmykey=5\r\nkey=9"},
        // A longer key beginning with the key's name does not hide the key's line.
        ModExample{"[a]\r\nkeyboard=1\r\nkey=2", "9", "key", "a", "[a]\r\nkeyboard=1\r\nkey=9",
                   "[a]\r\nkeyboard=1\r\nkey=9"},
        // The same key + "=" + value text elsewhere in the section stays.
        ModExample{"[a]\r\nk=1\r\nx=k=1", "2", "k", "a", "[a]\r\nk=2\r\nx=k=1",
                   "[a]\r\nk=2\r\nx=k=1"},
        // Only the first line of the key is changed.
        ModExample{"[a]\r\nk=1\r\nk=1", "", "k", "a", "[a]\r\nk=1", "[a]\r\n\r\nk=1"},
        // key + "=" inside a value or on the header line is not the key.
        ModExample{"[a]\r\nx=k=1", "2", "k", "a", "[a]\r\nx=k=1\r\nk=2", "[a]\r\nx=k=1\r\nk=2"},
        ModExample{"[a]\r\nx=k=1", "", "k", "a", "[a]\r\nx=k=1", std::nullopt},
        ModExample{"[a] k=0\r\nk=1", "2", "k", "a", "[a] k=0\r\nk=2", "[a] k=0\r\nk=2"},
        ModExample{"[k=]\r\nx=1", "2", "k", "k=", "[k=]\r\nx=1\r\nk=2", "[k=]\r\nx=1\r\nk=2"},
        // The section's text quoted elsewhere, or a second section of the same name, is left.
        ModExample{"[a]\r\n[b]\r\nx=[a]", "v", "m", "a", "[a]\r\nm=v\r\n[b]\r\nx=[a]",
                   "[a]\r\nm=v\r\n[b]\r\nx=[a]"},
        ModExample{"[a]\r\nk=1\r\n[b]\r\n[a]\r\nk=1", "2", "k", "a",
                   "[a]\r\nk=2\r\n[b]\r\n[a]\r\nk=1", "[a]\r\nk=2\r\n[b]\r\n[a]\r\nk=1"},
        ModExample{"[a]\r\n[b]\r\n[a]\r\nk=1", "2", "k", "a", "[a]\r\nk=2\r\n[b]\r\n[a]\r\nk=1",
                   "[a]\r\nk=2\r\n[b]\r\n[a]\r\nk=1"},
        // Line breaks in the middle of a section stay; its trailing run is passed as before.
        ModExample{"[a]\r\nk=1\r\n\r\n\r\nn=3\r\n\r\n\r\n\r\n[b]", "v", "m", "a",
                   "[a]\r\nk=1\r\n\r\nn=3\r\nm=v\r\n\r\n[b]",
                   "[a]\r\nk=1\r\n\r\n\r\nn=3\r\n\r\nm=v\r\n\r\n\r\n[b]"}));

TEST(ModString, EdgeCases) {
    for (const auto& row : {
             // Nothing to remove, but the returned text still halves its line breaks.
             ModExample{"[a]\r\n\r\n\r\nk=1", "", "m", "a", "[a]\r\n\r\nk=1", std::nullopt},
             ModExample{"[a]\r\n\r\n\r\nk=1", "", "m", "b", "[a]\r\n\r\nk=1", std::nullopt},
             ModExample{"[a]\r\nk=\r\nm=2", "", "k", "a", "[a]\r\nm=2", "[a]\r\n\r\nm=2"},
             ModExample{"[a]\r\nk = 1", "2", "k", "a", "[a]\r\nk = 1\r\nk=2",
                        "[a]\r\nk = 1\r\nk=2"},
             ModExample{"[a]\r\nK=1", "2", "k", "a", "[a]\r\nK=1\r\nk=2", "[a]\r\nK=1\r\nk=2"},
             ModExample{"[a]\r\nk=1", "x\r\ny=2", "k", "a", "[a]\r\nk=x\r\ny=2",
                        "[a]\r\nk=x\r\ny=2"},
             ModExample{"[A]\r\nk=1", "2", "k", "a", "[A]\r\nk=1\r\n[a]\r\nk=2",
                        "[A]\r\nk=1\r\n[a]\r\nk=2"},
             ModExample{"[a]\r\nk=1", "1", "k", "a", "[a]\r\nk=1", "[a]\r\nk=1"},
             ModExample{"[a]\r\n[b]\r\nk=1", "2", "k", "a", "[a]\r\nk=2\r\n[b]\r\nk=1",
                        "[a]\r\nk=2\r\n[b]\r\nk=1"},
         }) {
        const auto result =
            modString(u16(row.current), u16(row.newContent), u16(row.key), u16(row.section));
        EXPECT_EQ(result.returned, u16(row.returned)) << row.current;
        EXPECT_EQ(result.written, u16(row.written)) << row.current;
    }
}

}  // namespace
}  // namespace lexiform
