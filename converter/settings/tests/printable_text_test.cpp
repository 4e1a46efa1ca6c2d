// Folder names, table values and messages as the program prints them: nothing in them acts on
// the terminal, and a name cannot pass for more than one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "settings/printable_text.hpp"

namespace varnel::convert {
namespace {

struct Shown {
    std::string text;
    std::string escaped;  // escapedText
    std::string quoted;   // quotedText
    std::string name;     // nameText
};

// A case by its bytes in hexadecimal, which keep the test's name on one plain line.
[[maybe_unused]] void PrintTo(const Shown& shown, std::ostream* out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    *out << "bytes ";
    for (const char c : shown.text)
        *out << kHex[static_cast<unsigned char>(c) >> 4]
             << kHex[static_cast<unsigned char>(c) & 0xF];
}

class PrintableText : public ::testing::TestWithParam<Shown> {};

TEST_P(PrintableText, EscapesWhatActsOnATerminalAndKeepsTheRest) {
    const Shown& c = GetParam();
    EXPECT_EQ(escapedText(c.text), c.escaped);
    EXPECT_EQ(quotedText(c.text), c.quoted);
    EXPECT_EQ(nameText(c.text), c.name);
    EXPECT_EQ(escapedText(c.escaped), c.escaped) << "escaping twice changes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableText,
    ::testing::Values(
        Shown{"", "", "\"\"", "\"\""},
        Shown{"plain 1.0", "plain 1.0", "\"plain 1.0\"", "plain 1.0"},
        Shown{"a\r\nb", "a\\r\\nb", "\"a\\r\\nb\"", "\"a\\r\\nb\""},
        Shown{"tab\there", "tab\\there", "\"tab\\there\"", "\"tab\\there\""},
        Shown{"say \"hi\" \\ ok", "say \"hi\" \\ ok", "\"say \\\"hi\\\" \\\\ ok\"",
              "\"say \\\"hi\\\" \\\\ ok\""},
        Shown{"C:\\Server\\Gr\xC3\xB6\xC3\x9F"
              "e",
              "C:\\Server\\Gr\xC3\xB6\xC3\x9F"
              "e",
              "\"C:\\\\Server\\\\Gr\xC3\xB6\xC3\x9F"
              "e\"",
              "\"C:\\\\Server\\\\Gr\xC3\xB6\xC3\x9F"
              "e\""},
        Shown{std::string("\x01\x1F\x7F", 3), "\\x01\\x1F\\x7F", "\"\\x01\\x1F\\x7F\"",
              "\"\\x01\\x1F\\x7F\""},
        Shown{std::string("nul\0end", 7), "nul\\x00end", "\"nul\\x00end\"", "\"nul\\x00end\""},
        Shown{"a\x1B[31mred", "a\\x1B[31mred", "\"a\\x1B[31mred\"", "\"a\\x1B[31mred\""},
        // C1 controls: CSI as one character, and NEL.
        Shown{"csi\xC2\x9B"
              "2J",
              "csi\\u009B2J", "\"csi\\u009B2J\"", "\"csi\\u009B2J\""},
        Shown{"\xC2\x85", "\\u0085", "\"\\u0085\"", "\"\\u0085\""},
        // Line and paragraph separators, a right-to-left override.
        Shown{"x\xE2\x80\xA8y\xE2\x80\xAEz", "x\\u2028y\\u202Ez", "\"x\\u2028y\\u202Ez\"",
              "\"x\\u2028y\\u202Ez\""},
        // Bytes that are no UTF-8: a lone C1 byte, a cut sequence, an overlong form.
        Shown{"bad\x9B\xC3 \xC0\xAF", "bad\\x9B\\xC3 \\xC0\\xAF", "\"bad\\x9B\\xC3 \\xC0\\xAF\"",
              "\"bad\\x9B\\xC3 \\xC0\\xAF\""},
        Shown{"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
              "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
              "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
              "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        // A blank at either end would be lost among the words of a line.
        Shown{" lead", " lead", "\" lead\"", "\" lead\""},
        Shown{"trail ", "trail ", "\"trail \"", "\"trail \""}));

TEST(PrintableText, JsonKeepsItsValueAndShowsNoControlRaw) {
    const std::string name =
        "a\x7F"
        "b\xC2\x9B"
        "c\xE2\x80\xA8"
        "d\x1B"
        "e\xC3\xA9";
    const std::string json =
        jsonForTerminal(nlohmann::json{{"name", name}, {"k", 1}}.dump(-1, ' ', false));
    EXPECT_EQ(json, "{\"k\":1,\"name\":\"a\\u007fb\\u009bc\\u2028d\\u001be\xC3\xA9\"}");
    EXPECT_EQ(nlohmann::json::parse(json).at("name"), name);
}

}  // namespace
}  // namespace varnel::convert
