// Drives the real Glyphwright.exe window under Wine through glyphwright_window_driver.exe: its
// layout, focus order, colours, both buttons and the message box of Make char. Wine runs with an
// English locale (LC_ALL=en_US.UTF-8), whose ANSI code page is Windows-1252.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "wine_program.hpp"

namespace {

using nlohmann::json;
using varnel::testing::runCommand;
using varnel::testing::VirtualDisplay;
using varnel::testing::wineCommand;

// The control ids of frmCharMaker (frm_char_maker_ids.h).
enum ControlId {
    Label1 = 101,
    charID,
    Label2,
    outPutCharID,
    cmdMake,
    Label3,
    chartext,
    Label4,
    charcode,
    Command1
};

constexpr int kAnsiCodePageWindows1252 = 1252;

// Starts Glyphwright.exe on a display of its own, runs `steps` on its window, closes it and
// gives the answer of each step. The first answer checked is the ANSI code page.
std::vector<json> drive(json steps) {
    steps.insert(steps.begin(), json{{"do", "ansiCodePage"}});
    steps.push_back({{"do", "close"}});
    const VirtualDisplay display;
    const auto result =
        runCommand(wineCommand("glyphwright_window_driver.exe", {steps.dump(-1, ' ', true)}), {},
                   {"DISPLAY=" + display.name(), "LC_ALL=en_US.UTF-8", "LANG=en_US.UTF-8"},
                   std::chrono::seconds(240));
    EXPECT_EQ(result.status, 0) << result.err;
    if (result.status != 0) return {};
    std::vector<json> answers = json::parse(result.out);
    EXPECT_EQ(answers.front(), kAnsiCodePageWindows1252);
    EXPECT_EQ(answers.back(), (json{{"ended", true}, {"exitCode", 0}}));
    return {answers.begin() + 1, answers.end() - 1};
}

json make(const std::string& charIdText) {
    return {{"do", "make"}, {"charID", charIdText}};
}
json retrieve(const std::string& charText) {
    return {{"do", "retrieve"}, {"chartext", charText}};
}

int scaled(int pixelsAt96, int dpi) {
    return pixelsAt96 * dpi / 96;
}

TEST(GlyphwrightWineWindow, ControlsLieAtTheirPlacesWithTheirTexts) {
    const std::vector<json> answers = drive({{{"do", "layout"}}});
    ASSERT_EQ(answers.size(), 1u);
    const json& layout = answers[0];
    const int dpi = layout.at("dpi");
    struct Placed {
        int id;
        const char* kind;
        int left, top, width, height;  // pixels at 96 dpi: twips / 15
        const char* text;
    };
    // From the top of the windows' stack down: the text boxes and buttons in their focus order,
    // then the labels, which lie under the text boxes beside them.
    const Placed controls[] = {
        {charID, "Edit", 8, 32, 57, 19, "1"},
        {outPutCharID, "Edit", 88, 32, 105, 19, ""},
        {chartext, "Edit", 8, 72, 57, 19, ""},
        {charcode, "Edit", 88, 72, 105, 19, ""},
        {cmdMake, "Button", 200, 32, 81, 17, "Make char"},
        {Command1, "Button", 200, 72, 81, 17, "Retrieve char"},
        {Label1, "Static", 8, 16, 145, 25, "Make char:"},
        {Label2, "Static", 56, 32, 41, 17, "     ="},
        {Label3, "Static", 8, 56, 169, 25, "Retrieve char (past in the left box):"},
        {Label4, "Static", 56, 72, 41, 17, "     ="},
    };
    const json& shown = layout.at("controls");
    ASSERT_EQ(shown.size(), std::size(controls));
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        const Placed& placed = controls[i];
        EXPECT_EQ(shown[i].at("id"), placed.id) << "at stack place " << i;
        EXPECT_EQ(shown[i].at("class"), placed.kind) << placed.id;
        EXPECT_EQ(shown[i].at("rect"),
                  (json{scaled(placed.left, dpi), scaled(placed.top, dpi),
                        scaled(placed.width, dpi), scaled(placed.height, dpi)}))
            << placed.id;
        EXPECT_EQ(shown[i].at("text"), placed.text) << placed.id;
        EXPECT_EQ(shown[i].at("tabStop"), std::string(placed.kind) != "Static") << placed.id;
    }
}

TEST(GlyphwrightWineWindow, WindowIsFixedCentredAndHasOnlyACloseBox) {
    const std::vector<json> answers = drive({{{"do", "layout"}}});
    ASSERT_EQ(answers.size(), 1u);
    const json& layout = answers[0];
    const int dpi = layout.at("dpi");
    EXPECT_EQ(layout.at("caption"), "The Glyphwright - made by the VarnelProject team");
    EXPECT_EQ(layout.at("client"), (json{scaled(304, dpi), scaled(109, dpi)}));
    EXPECT_EQ(layout.at("closeBox"), true);
    EXPECT_EQ(layout.at("minimiseBox"), false);
    EXPECT_EQ(layout.at("maximiseBox"), false);
    EXPECT_EQ(layout.at("sizingBorder"), false);
    // Centred to the pixel, up to the halving of odd sizes.
    for (int axis : {0, 1}) {
        const int frame = layout.at("frameCentre").at(axis);
        const int work = layout.at("workCentre").at(axis);
        EXPECT_LE(std::abs(frame - work), 1) << "axis " << axis;
    }
}

TEST(GlyphwrightWineWindow, FocusStartsInCharIdAndFollowsTheTabOrder) {
    const json tab = {{"do", "tab"}};
    const std::vector<json> answers = drive({{{"do", "focus"}}, tab, tab, tab, tab, tab, tab});
    const std::vector<json> order = {charID,  outPutCharID, chartext, charcode,
                                     cmdMake, Command1,     charID};
    EXPECT_EQ(answers, order);
    const std::vector<json> layout = drive({{{"do", "layout"}}});
    ASSERT_EQ(layout.size(), 1u);
    for (const json& control : layout[0].at("controls"))
        EXPECT_EQ(control.at("defaultButton"), false) << control.at("id");
}

TEST(GlyphwrightWineWindow, BackgroundAndButtonFacesHaveTheirColours) {
    const std::vector<json> layout = drive({{{"do", "layout"}}});
    ASSERT_EQ(layout.size(), 1u);
    const int dpi = layout[0].at("dpi");
    const auto at = [dpi](int x, int y) { return json{scaled(x, dpi), scaled(y, dpi)}; };
    const std::vector<json> answers =
        drive({{{"do", "pixels"}, {"at", {at(300, 105), at(130, 20), at(202, 34), at(202, 74)}}}});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (json{"C0C0C0", "C0C0C0", "65A4C8", "65A4C8"}))
        << "background, Label1 transparent over it, cmdMake's face, Command1's face";
}

TEST(GlyphwrightWineWindow, MakeCharShowsTheCharacterOrTheMessage) {
    struct MakeCase {
        const char* charId;     // nullptr: the text the window opens with, so first
        const char* character;  // in outPutCharID when there is no message
        const char* message;
    };
    const MakeCase cases[] = {
        {nullptr, "\x01", nullptr},
        {"65", "A", nullptr},
        {" 65 ", "A", nullptr},
        {"+65", "A", nullptr},
        // A text box ends its text at a character 0, so it shows the character as nothing.
        {"0", "", nullptr},
        {"256", nullptr, "Sorry, but the code 256 isn't a valid charcode."},
        {"-1", nullptr, "Sorry, but the code -1 isn't a valid charcode."},
        {"abc", nullptr, "Sorry, but the code abc isn't a valid charcode."},
        {"", nullptr, "Sorry, but the code  isn't a valid charcode."},
        {"99999999999", nullptr, "Sorry, but the code 99999999999 isn't a valid charcode."},
        {" 7 7 ", nullptr, "Sorry, but the code  7 7  isn't a valid charcode."},
        {"&1", nullptr, "Sorry, but the code &1 isn't a valid charcode."},
    };
    json steps = json::array();
    for (const MakeCase& c : cases)
        steps.push_back(c.charId ? make(c.charId) : json{{"do", "make"}});
    const std::vector<json> answers = drive(steps);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const MakeCase& c = cases[i];
        const json& answer = answers[i];
        const std::string typed = answer.at("charID");
        EXPECT_EQ(answer.at("answered"), true) << "for " << typed;
        if (c.message == nullptr) {
            EXPECT_EQ(answer.at("message"), nullptr) << "for " << typed;
            EXPECT_EQ(answer.at("outPutCharID"), c.character) << "for " << typed;
            continue;
        }
        // Style 0: an OK button alone, no icon; the program's title.
        EXPECT_EQ(answer.at("message"), (json{{"title", "The Glyphwright"},
                                              {"texts", {c.message}},
                                              {"icon", false},
                                              {"buttons", {"OK"}},
                                              {"owned", true}}))
            << "for " << typed;
        EXPECT_EQ(answer.at("outPutCharID"), "previous") << "for " << typed;
    }
}

TEST(GlyphwrightWineWindow, RetrieveCharGivesTheCodeOrNoMatches) {
    const std::pair<const char*, const char*> cases[] = {
        {"A", "65"},
        {"a", "97"},
        {" ", "32"},
        {"\u00e9", "233"},
        {"\u20ac", "128"},
        {"\u02dc", "152"},
        {"", "Sorry, no matches."},
        {"AB", "Sorry, no matches."},
    };
    json steps = json::array();
    for (const auto& [text, code] : cases) steps.push_back(retrieve(text));
    const std::vector<json> answers = drive(steps);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(answers[i], cases[i].second) << "for " << cases[i].first;
}

// Wine 8 faults in gdi32 when outPutCharID draws the small tilde (code 152, U+02DC), so that code
// is left out of the round trip here; RetrieveCharGivesTheCodeOrNoMatches looks it up.
constexpr int kCodeWineCannotDraw = 152;

TEST(GlyphwrightWineWindow, EveryCodeComesBackThroughBothButtons) {
    json steps = json::array();
    std::vector<int> codes;
    for (int code = 1; code <= 255; ++code)
        if (code != kCodeWineCannotDraw) codes.push_back(code);
    for (const int code : codes) {
        steps.push_back(make(std::to_string(code)));
        steps.push_back({{"do", "retrieve-made"}});
    }
    const std::vector<json> answers = drive(steps);
    ASSERT_EQ(answers.size(), 2 * codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const int code = codes[i];
        const json& made = answers[2 * i];
        EXPECT_EQ(made.at("message"), nullptr) << "code " << code;
        EXPECT_EQ(answers[2 * i + 1], std::to_string(code))
            << "code " << code << ", character " << made.at("outPutCharID").dump();
    }
}

}  // namespace
