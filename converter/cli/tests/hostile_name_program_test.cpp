// Folder names and buyids made to forge a line or drive the terminal, through every command that
// prints names: the text shows each escaped and holds nothing raw that acts on a terminal, and
// the JSON summary carries the exact name.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "program_run.hpp"

namespace {

struct HostileName {
    std::string label;   // for the test's name
    std::string folder;  // the folder's name, as bytes
    std::string buyid;   // the buyid it gives (a name that is no UTF-8 is read as Windows-1252)
    std::string shown;   // how the text shows it
};

// The offset of the first thing in `text` that would act on a terminal rather than show (a
// control character other than the line break, DEL, a C1 control, a line separator or bidi
// control, a byte that is no UTF-8), or npos.
std::size_t firstRawControl(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();  // throws on bytes that are no UTF-8
    } catch (const nlohmann::json::type_error&) {
        return 0;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const auto next = [&](std::size_t k) {
            return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0;
        };
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return at;
        if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) return at;
        if (byte == 0xE2 && next(1) == 0x80 && next(2) >= 0xA8 && next(2) <= 0xAE) return at;
        if (byte == 0xE2 && next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9) return at;
    }
    return std::string::npos;
}

// Whether a string anywhere in `json` holds `text`.
bool holdsText(const nlohmann::json& json, const std::string& text) {
    if (json.is_string()) return json.get<std::string>().find(text) != std::string::npos;
    if (!json.is_structured()) return false;
    for (const nlohmann::json& element : json) {
        if (holdsText(element, text)) return true;
    }
    return false;
}

std::string hexOf(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes) {
        hex += kHex[static_cast<unsigned char>(c) >> 4];
        hex += kHex[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

// The label alone names a case in the test's name.
[[maybe_unused]] void PrintTo(const HostileName& name, std::ostream* out) {
    *out << name.label;
}

class HostileNameProgram : public ConvertProgram,
                           public ::testing::WithParamInterface<HostileName> {
protected:
    fs::path hostileFolder() const { return items() / GetParam().folder; }

    // Runs the program; its text must show the name escaped and nothing raw, its JSON the name.
    // `again` puts back what the first run changed, before the run with --json.
    void expectShownEscaped(
        const std::vector<std::string>& arguments,
        const std::function<void()>& again = [] {}) const {
        std::string command;
        for (const std::string& argument : arguments) command += " " + argument;
        const Finished text = run(arguments);
        const std::string all = text.out + text.err;
        EXPECT_EQ(firstRawControl(all), std::string::npos) << command << ":\n" << all;
        EXPECT_NE(all.find(GetParam().shown), std::string::npos) << command << ":\n" << all;

        again();
        std::vector<std::string> jsonArguments = arguments;
        jsonArguments.push_back("--json");
        const Finished json = run(jsonArguments);
        EXPECT_EQ(firstRawControl(json.out), std::string::npos) << command << " --json";
        const nlohmann::json summary = nlohmann::json::parse(json.out, nullptr, false);
        ASSERT_FALSE(summary.is_discarded()) << command << " --json:\n" << json.out;
        EXPECT_TRUE(holdsText(summary, GetParam().buyid)) << command << " --json:\n" << json.out;
    }
};

#if !VARNEL_CONVERT_UNDER_WINE
TEST_P(HostileNameProgram, EveryCommandShowsTheNameEscapedAndItsJsonTheExactName) {
    const HostileName& name = GetParam();
    writeItem(items(), name.folder, typicalItem("hostile"));

    // Names from the tree: the new items.
    expectShownEscaped({"--dry-run", "--list"});
    expectShownEscaped({"--diff"});
    expectShownEscaped({"--update", "--dry-run"});

    // A name from the table and the tree: a row whose values differ from the folder's. The
    // export cannot write its value, and says so naming the item.
    rows(
        "INSERT INTO furniture_template (cust, height, inroom, iss, loc, name, hsit, type, var, "
        "buyid, stack) VALUES ('', '', '', '', '', 'snow \xE2\x98\x83', '', '', '', UNHEX('" +
        hexOf(name.buyid) + "'), '0')");
    ASSERT_EQ(rows("SELECT HEX(buyid) FROM furniture_template"), Rows{{hexOf(name.buyid)}});
    expectShownEscaped({"--diff"});
    expectShownEscaped({"--export", "exported"});
    expectShownEscaped({"--update"},
                       [&] { rows("UPDATE furniture_template SET name = 'snow \xE2\x98\x83'"); });

    // The run's warning about a folder that holds no item file.
    rows("DELETE FROM furniture_template");
    fs::remove_all(hostileFolder());
    fs::create_directory(hostileFolder());
    expectShownEscaped({}, [&] { rows("DELETE FROM furniture_template"); });
}

#else
// A Windows folder name holds no control character: varnel-convert.exe meets such names in the
// table, and prints them through the same report code to a pipe or console.
TEST_P(HostileNameProgram, TheWindowsProgramShowsTableNamesEscaped) {
    rows(
        "INSERT INTO furniture_template (cust, height, inroom, iss, loc, name, hsit, type, var, "
        "buyid, stack) VALUES ('', '', '', '', '', 'snow \xE2\x98\x83', '', '', '', UNHEX('" +
        hexOf(GetParam().buyid) + "'), '0')");
    expectShownEscaped({"--diff"});
    expectShownEscaped({"--update", "--dry-run"});
    expectShownEscaped({"--export", "exported"});
}
#endif

INSTANTIATE_TEST_SUITE_P(
    Names, HostileNameProgram,
    ::testing::Values(
        HostileName{"ForgedLine", "evil\nchanged 999 (row 1)", "evil\nchanged 999 (row 1)",
                    "\"evil\\nchanged 999 (row 1)\""},
        HostileName{"ColourEscape", "a\x1B[31mred", "a\x1B[31mred", "\"a\\x1B[31mred\""},
        HostileName{"Tab", "tab\there", "tab\there", "\"tab\\there\""},
        HostileName{"CarriageReturn", "over\rwritten", "over\rwritten", "\"over\\rwritten\""},
        HostileName{"Delete", "del\x7Fname", "del\x7Fname", "\"del\\x7Fname\""},
        HostileName{"C1Csi",
                    "csi\xC2\x9B"
                    "2J",
                    "csi\xC2\x9B"
                    "2J",
                    "\"csi\\u009B2J\""},
        // No UTF-8: read as Windows-1252, where 0x81 stands for the C1 control U+0081.
        HostileName{"NotUtf8", "bad\xFF\x81", "bad\xC3\xBF\xC2\x81", "\"bad\xC3\xBF\\u0081\""}),
    [](const ::testing::TestParamInfo<HostileName>& info) { return info.param.label; });

}  // namespace
