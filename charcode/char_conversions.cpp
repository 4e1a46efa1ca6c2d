/*
 * Turns typed numbers into characters and characters back into numbers through a table of 256
 * entries. Going forward, makeChar parses the text with parseInt32, looks the value up with
 * characterOfCode and throws InvalidCharCode if either step comes back empty. Going back,
 * retrieveChar searches the same table and answers with a text even when nothing matches. The
 * table is passed in by the caller and nothing here changes it.
 */
#include "char_conversions.hpp"

#include <array>
#include <limits>

namespace glyphwright {
namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. The five codes it leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same value, as Windows maps them,
// so every code has a character and Retrieve char finds every code again.
constexpr std::array<char16_t, 32> kWindows1252From0x80 = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',
};

// Starts with each code standing for itself, then overwrites the 32 entries from 0x80: 0xE9 stays
// U+00E9 while 0x80 becomes U+20AC.
constexpr CodePage makeWindows1252() {
    CodePage codePage{};
    for (std::size_t code = 0; code < codePage.size(); ++code)
        codePage[code] = static_cast<char16_t>(code);
    for (std::size_t offset = 0; offset < kWindows1252From0x80.size(); ++offset)
        codePage[0x80 + offset] = kWindows1252From0x80[offset];
    return codePage;
}

// Strips spaces only; a tab stays and later fails the digit test. A text of nothing but spaces
// returns early because substr throws when its start is npos.
std::u16string_view trimBlanks(std::u16string_view text) {
    const auto first = text.find_first_not_of(u' ');
    if (first == std::u16string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

}  // namespace

const CodePage& windows1252() {
    static constexpr CodePage kWindows1252 = makeWindows1252();
    return kWindows1252;
}

InvalidCharCode::InvalidCharCode(std::u16string_view charIdText)
    : std::runtime_error("not a valid character code"),
      message_(invalidCharCodeMessage(charIdText)) {}

std::u16string invalidCharCodeMessage(std::u16string_view charIdText) {
    std::u16string message = u"Sorry, but the code ";
    message += charIdText;
    message += u" isn't a valid charcode.";
    return message;
}

std::optional<std::int32_t> parseInt32(std::u16string_view text) {
    std::u16string_view digits = trimBlanks(text);
    const bool negative = !digits.empty() && digits.front() == u'-';
    if (!digits.empty() && (digits.front() == u'+' || negative)) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;

    // Accumulated as a magnitude so that the lowest value, whose magnitude exceeds the highest,
    // is still representable.
    const std::int64_t limit =
        negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                 : std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (const char16_t c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        magnitude = magnitude * 10 + (c - u'0');
        // Tested after each digit, so the 64-bit magnitude cannot overflow however long the text
        // is: 2147483648 is refused at its last digit, while leading zeros keep it at 0.
        if (magnitude > limit) return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::optional<char16_t> characterOfCode(std::int32_t code, const CodePage& codePage) {
    if (code < 0 || code > 255) return std::nullopt;
    return codePage[static_cast<std::size_t>(code)];
}

std::u16string makeChar(std::u16string_view charIdText, const CodePage& codePage) {
    const std::optional<std::int32_t> code = parseInt32(charIdText);
    const std::optional<char16_t> character =
        code ? characterOfCode(*code, codePage) : std::nullopt;
    if (!character) throw InvalidCharCode(charIdText);
    return std::u16string(1, *character);
}

std::u16string retrieveChar(std::u16string_view charText, const CodePage& codePage) {
    // The size counts UTF-16 units, so a character outside the basic plane has size 2 and never
    // matches.
    if (charText.size() == 1) {
        // Counting upwards gives the lowest code when a table repeats a character. Code 0 is left
        // out, so a lone null character matches only if a later code also maps to it.
        for (std::int32_t code = 1; code <= 255; ++code) {
            if (codePage[static_cast<std::size_t>(code)] == charText.front()) {
                const std::string digits = std::to_string(code);
                return std::u16string(digits.begin(), digits.end());
            }
        }
    }
    return std::u16string(kNoMatches);
}

}  // namespace glyphwright
