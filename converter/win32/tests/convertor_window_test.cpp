// VarnelConvertor.exe under Wine: its windows, boxes and whole runs against the sandbox server.
// convertor-window-driver.exe works the windows like a user and reports what they showed; the
// program lies in a folder of its own with local/settings/configuration.ini and buy_furni/, as
// when it is copied into the server's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "convertor_controls.hpp"
#include "item_tree.hpp"
#include "sandbox.hpp"
#include "temp_folder.hpp"
#include "wine_program.hpp"

namespace varnel::win32 {
namespace {

namespace fs = std::filesystem;
using convert::testing::expectedRow;
using convert::testing::ItemFiles;
using convert::testing::typicalItem;
using convert::testing::writeItem;
using nlohmann::json;
using Rows = std::vector<std::vector<std::string>>;

// Title of the summary box. The box for a root without sub-folders is worded differently
// ("Furniture template converter"), so the two cannot share this constant.
constexpr char kSummaryTitle[] = "VarnelProject V4 - Furni template converter";

// Gives each test a server folder and a virtual display of its own. The program derives its
// default paths from the folder it lies in, so copying it into server_ keeps its settings and
// items apart from those of other tests. A test that needs the database calls useFreshDatabase()
// first, then writes items, calls drive() and compares the report and rows().
class ConvertorUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(testing::wineSetup().bin / "VarnelConvertor.exe", program());
        // buy_furni exists but is empty at the start. The settings folder is not made here;
        // useFreshDatabase() creates it.
        fs::create_directories(itemRoot());
    }

    fs::path program() const { return server_.path() / "VarnelConvertor.exe"; }
    fs::path itemRoot() const { return server_.path() / "buy_furni"; }
    fs::path settingsFile() const {
        return server_.path() / "local" / "settings" / "configuration.ini";
    }

    /// A fresh database named after the running test, which the server's settings point at.
    std::string useFreshDatabase(const std::string& password = "") {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("wine_") + test->name();
        // Leaves letters and digits and turns the rest into underscores, so "A/0" would become
        // "A_0". The cast is needed because isalnum is undefined for negative char values.
        std::replace_if(
            name.begin(), name.end(),
            [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        // rows() queries the database named here, so it is of use only after this call.
        database_ = testing::createScratchDatabase(name);
        testing::SandboxServer server = testing::sandboxServer();
        // Changes just the copy that goes into configuration.ini. The database has been created by
        // then, and a test with a wrong password can still read its table through rows().
        if (!password.empty()) server.password = password;
        fs::create_directories(settingsFile().parent_path());
        testing::writeConfigurationIni(settingsFile(), server, database_);
        return database_;
    }

    /// Runs the driver on the copied program with `options` and gives its report; `environment`
    /// adds entries ("NAME=value") to the program's.
    json drive(const std::vector<std::string>& options,
               const std::vector<std::string>& environment = {}) {
        // The driver runs under Wine and passes this path to CreateProcessW, so it needs the
        // Windows form. It has to be the first argument, before the options.
        std::vector<std::string> arguments{testing::windowsPath(program())};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<std::string> entries{"DISPLAY=" + display_.name()};
        entries.insert(entries.end(), environment.begin(), environment.end());
        // The limit is longer than the driver's own deadline of 240 seconds, so a program that
        // hangs is killed and reported by the driver before the driver itself is cut off.
        const testing::CommandResult result =
            testing::runCommand(testing::wineCommand("convertor-window-driver.exe", arguments), {},
                                entries, std::chrono::seconds(400));
        // A fatal ASSERT cannot be used in a function that returns a value. If the driver printed
        // nothing, the parse below throws and the test fails there, after this line has shown the
        // error output.
        EXPECT_EQ(result.status, 0) << result.err;
        return json::parse(result.out);
    }

    /// The table's rows ordered by buyid's bytes (the server's collation orders otherwise).
    Rows rows() const {
        // The column order has to match what expectedRow() builds, because whole rows are
        // compared. buyid is at index 9, which both sorts in this file use.
        Rows found = testing::queryRows(database_,
                                        "SELECT cust, height, inroom, iss, loc, name, hsit, type, "
                                        "var, buyid, stack FROM furniture_template");
        // std::string compares bytes as unsigned values: "100" comes first, then "Lampe-Ø€",
        // "it's" and "椅子-7", since 0x31 < 0x4C < 0x69 < 0xE6. Expected rows must be sorted the
        // same way.
        std::sort(found.begin(), found.end(),
                  [](const auto& a, const auto& b) { return a[9] < b[9]; });
        return found;
    }

    testing::TempFolder server_;
    testing::VirtualDisplay display_;
    // Empty until useFreshDatabase() sets it.
    std::string database_;
};

// Compares the window with the layout tables the program is built from, so a changed table entry
// needs no change here. The literal numbers, colours and tab order below do have to follow the
// layout.
TEST_F(ConvertorUnderWine, MainWindowShowsEveryControlInPlaceWithItsTextAndColour) {
    const json report = drive({"--close"});
    const json& main = report.at("main");
    const int dpi = main.at("dpi");
    EXPECT_EQ(main.at("caption"), kMainWindowCaption);
    // Converted with the dpi the window itself reported, so the expectation does not assume 96.
    EXPECT_EQ(main.at("clientSize"),
              json({twipsToPixels(kMainClientWidth, dpi), twipsToPixels(kMainClientHeight, dpi)}));
    EXPECT_TRUE(main.at("centred"));
    EXPECT_TRUE(main.at("closeBox"));
    EXPECT_FALSE(main.at("sizable"));
    EXPECT_FALSE(main.at("minimizeBox"));
    EXPECT_FALSE(main.at("maximizeBox"));

    const std::string folder = testing::windowsPath(server_.path());
    // Starts from the table's texts; the two path boxes are then overwritten, because the program
    // fills them from its own folder.
    std::map<int, std::string> texts;
    for (const ControlLayout& control : kMainControls)
        texts[control.id] = std::string(control.text);
    texts[idSettingLoc] = folder + "\\local\\settings\\configuration.ini";
    texts[idInputLoc] = folder + "\\buy_furni\\";

    // Fatal, because the loop indexes the reported controls by the table's positions.
    ASSERT_EQ(main.at("controls").size(), kMainControls.size());
    for (std::size_t i = 0; i < kMainControls.size(); ++i) {
        const ControlLayout& control = kMainControls[i];
        const json& seen = main.at("controls")[i];  // in stacking order, which is creation order
        SCOPED_TRACE(std::string(control.name));
        EXPECT_EQ(seen.at("id"), control.id);
        EXPECT_EQ(seen.at("text"), texts[control.id]);
        // idLabel2 is expected 4800 twips to the right of its table entry and 720 below it. At
        // 1440 twips to the inch and 96 dpi that is 320 and 48 pixels.
        const int left = control.left + (control.id == idLabel2 ? 4800 : 0);
        const int top = control.top + (control.id == idLabel2 ? 720 : 0);
        // The size is the difference of the converted edges, not the converted size, and the two
        // can differ by a pixel. Rounding to nearest, edges at 1.4 and 2.6 give 1 and 3, a width
        // of 2, while the width 1.2 alone would give 1.
        EXPECT_EQ(seen.at("place"),
                  json({twipsToPixels(left, dpi), twipsToPixels(top, dpi),
                        twipsToPixels(left + control.width, dpi) - twipsToPixels(left, dpi),
                        twipsToPixels(top + control.height, dpi) - twipsToPixels(top, dpi)}));
    }
    EXPECT_EQ(main.at("colours"), json({{"background", "25AFBA"},
                                        {"textBox", "FFFFFF"},
                                        {"button", "20949D"},
                                        {"frame", "25AFBA"}}));
    EXPECT_EQ(main.at("focus"), idInputLoc);
    // The walk starts at the focused inputLoc, so the list begins with the control after it and
    // wraps round.
    EXPECT_EQ(main.at("tabOrder"), json({idSettingLoc, idCmdConvert, idInputLoc, idSettingLoc}));
    // 0 is what the driver reports when the window names no default button.
    EXPECT_EQ(main.at("defaultButton"), 0);
    EXPECT_EQ(report.at("boxes").size(), 0u);
    EXPECT_EQ(report.at("exitStatus"), 0);
}

// No settings file or database is set up, so the box about the root has to appear before either is
// needed.
TEST_F(ConvertorUnderWine, RootWithoutSubFoldersGetsTheBoxAndTheMainWindowStays) {
    // A file lying loose in the root must not count as an item folder.
    convert::testing::writeBytes(itemRoot() / "readme.txt", "no items here");
    convert::testing::writeBytes(server_.path() / "a-file.txt", "x");
    // An empty second value means that --input is left out and the default root stays. "--empty--"
    // is a marker, turned below into an --input with an empty text, which is a different case.
    const std::vector<std::pair<std::string, std::string>> roots{
        {"default root holding only a file", ""},
        {"folder that does not exist", testing::windowsPath(server_.path() / "missing")},
        {"empty text", "--empty--"},
        {"a file", testing::windowsPath(server_.path() / "a-file.txt")}};
    for (const auto& [what, root] : roots) {
        SCOPED_TRACE(what);
        std::vector<std::string> options;
        if (!root.empty()) options = {"--input", root == "--empty--" ? std::string() : root};
        const json report = drive(options);
        ASSERT_EQ(report.at("boxes").size(), 1u);
        const json& box = report.at("boxes")[0];
        EXPECT_EQ(box.at("title"), "VarnelProject V4 - Furniture template converter");
        EXPECT_EQ(box.at("text"),
                  "Sorry, but are you sure that this folder contains all your buy_furni files?");
        EXPECT_EQ(box.at("icon"), "information");
        EXPECT_EQ(box.at("buttons"), json({"OK"}));
        EXPECT_TRUE(box.at("mainVisible"));
        // The run must be refused before the progress window comes up.
        EXPECT_FALSE(report.contains("progress"));
        ASSERT_TRUE(report.contains("mainAfterBox"));
        // The box must leave inputLoc as it was, so the user can correct the path.
        EXPECT_EQ(report.at("mainAfterBox").at("inputLoc"),
                  root.empty() ? testing::windowsPath(server_.path()) + "\\buy_furni\\"
                               : (root == "--empty--" ? std::string() : root));
        EXPECT_FALSE(report.at("mainAfterBox").at("progressShown"));
        // Ends with 0 because the driver closes the main window once it is back after the box.
        EXPECT_EQ(report.at("exitStatus"), 0);
    }
}

TEST_F(ConvertorUnderWine, WholeRunAddsEveryItemThenASecondRunSkipsThemAll) {
    useFreshDatabase();
    Rows expected;
    // Plain digits, Latin letters beyond ASCII, Chinese characters and an apostrophe. The names
    // have to survive the path, the SQL statement and the table's character set, and the
    // apostrophe would end an unescaped SQL string.
    for (const std::string name : {"100", "Lampe-Ø€", "椅子-7", "it's"}) {
        ItemFiles files = typicalItem(name);
        // One item lacks stack.txt. expectedRow() gets the same reduced set of files, so the
        // expected row reflects the gap.
        if (name == "100") files.erase("stack.txt");
        writeItem(itemRoot(), name, files);
        expected.push_back(expectedRow(name, files));
    }
    // Same order as rows(), since the two lists are compared element by element.
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a[9] < b[9]; });

    const json first = drive({});
    const json& progress = first.at("progress");
    EXPECT_EQ(progress.at("caption"), kProgressWindowCaption);
    EXPECT_TRUE(progress.at("centred"));
    // The main window is hidden while the progress window is up.
    EXPECT_FALSE(progress.at("mainVisible"));
    EXPECT_FALSE(progress.at("sizable"));
    EXPECT_FALSE(progress.at("minimizeBox"));
    EXPECT_FALSE(progress.at("maximizeBox"));
    EXPECT_EQ(progress.at("barMaximum"), kProgressMaximum);
    EXPECT_EQ(progress.at("background"), "20949D");
    const int dpi = progress.at("dpi");
    EXPECT_EQ(progress.at("clientSize"), json({twipsToPixels(kProgressClientWidth, dpi),
                                               twipsToPixels(kProgressClientHeight, dpi)}));
    ASSERT_EQ(progress.at("controls").size(), kProgressControls.size());
    for (std::size_t i = 0; i < kProgressControls.size(); ++i) {
        const ControlLayout& control = kProgressControls[i];
        const json& seen = progress.at("controls")[i];
        EXPECT_EQ(seen.at("id"), control.id);
        EXPECT_EQ(seen.at("text"), control.text);
        EXPECT_EQ(seen.at("place"),
                  json({twipsToPixels(control.left, dpi), twipsToPixels(control.top, dpi),
                        twipsToPixels(control.left + control.width, dpi) -
                            twipsToPixels(control.left, dpi),
                        twipsToPixels(control.top + control.height, dpi) -
                            twipsToPixels(control.top, dpi)}));
    }
    ASSERT_EQ(first.at("boxes").size(), 1u);
    const json& summary = first.at("boxes")[0];
    EXPECT_EQ(summary.at("title"), kSummaryTitle);
    // With nothing skipped, the text ends after the table's name, without a full stop; the clause
    // about skipped folders belongs to the second run.
    EXPECT_EQ(summary.at("text"),
              "Conversion finished, 4 of the in total 4 folders have been added to the MySQL table "
              "'furniture_template'");
    EXPECT_EQ(summary.at("icon"), "information");
    EXPECT_EQ(summary.at("buttons"), json({"OK"}));
    EXPECT_EQ(first.at("exitStatus"), 0);
    EXPECT_EQ(rows(), expected);

    // Same folder and same database, so the second run meets the rows of the first.
    const json second = drive({});
    ASSERT_EQ(second.at("boxes").size(), 1u);
    EXPECT_EQ(second.at("boxes")[0].at("text"),
              "Conversion finished, 0 of the in total 4 folders have been added to the MySQL table "
              "'furniture_template', 4 of them already existed and have been skipped.");
    EXPECT_EQ(second.at("boxes")[0].at("icon"), "information");
    EXPECT_EQ(second.at("exitStatus"), 0);
    // Unchanged rows show that the existing items were neither added twice nor altered.
    EXPECT_EQ(rows(), expected);
}

// The text between head and tail comes from the ODBC driver and the server and may vary, so the
// fixed parts are compared exactly and the middle is just searched.
TEST_F(ConvertorUnderWine, WrongPasswordGetsTheConnectionBoxWithTheDriversMessage) {
    useFreshDatabase("not-the-Password-77");
    writeItem(itemRoot(), "1", typicalItem("1"));
    const json report = drive({});
    ASSERT_EQ(report.at("boxes").size(), 1u);
    const json& box = report.at("boxes")[0];
    EXPECT_EQ(box.at("title"), "VarnelProject V4 ~ SQL");
    EXPECT_EQ(box.at("icon"), "information");
    const std::string text = box.at("text");
    const std::string head =
        "Sorry, but the connection to the MySQL database failed!\r\nThe error returned was:";
    const std::string tail =
        "\r\n\r\nUse the wizard in VarnelProject V4 to setup your connection tot the MySQL "
        "database.";
    // Strictly greater, so some driver message must stand between the two parts. Being fatal, it
    // also keeps the subtraction below from wrapping round on a short text.
    ASSERT_GT(text.size(), head.size() + tail.size());
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_NE(text.find("Access denied"), std::string::npos) << text;
    // The box shows the driver's message to the user, and the password from the settings must not
    // appear in it.
    EXPECT_EQ(text.find("not-the-Password-77"), std::string::npos);
    // A failed connection ends the program with 1, unlike the box about the root, which leads back
    // to the main window.
    EXPECT_EQ(report.at("exitStatus"), 1);
    EXPECT_TRUE(rows().empty());
}

// Wine's odbc32 hands the calls to the host's unixODBC: its driver list is odbcinst.ini.
TEST_F(ConvertorUnderWine, UnregisteredDriverBoxHasTheDriversMessageThenTheStep) {
    useFreshDatabase();
    writeItem(itemRoot(), "1", typicalItem("1"));
    // Passed as ODBCSYSINI below, which makes unixODBC read its driver list from this folder
    // instead of the host's.
    const fs::path odbcInst = server_.path() / "odbc";
    fs::create_directories(odbcInst);
    // Registers a driver under a name other than the one the program asks for. The box just has to
    // list the name, so the library need not exist. The temporary stream closes at the end of the
    // statement, so the file is complete before the program starts.
    std::ofstream(odbcInst / "odbcinst.ini")
        << "[MariaDB ODBC 3.1 Driver]\nDriver=/nowhere/libmaodbc.so\n";
    const json report = drive({}, {"ODBCSYSINI=" + odbcInst.string()});
    ASSERT_EQ(report.at("boxes").size(), 1u);
    const json& box = report.at("boxes")[0];
    EXPECT_EQ(box.at("title"), "VarnelProject V4 ~ SQL");
    // The hint depends on the bitness of the program under test, as ODBC drivers are registered
    // separately for 32-bit and 64-bit programs.
    const std::string scope =
        testing::wineSetup().arch == "win64"
            ? "for 64-bit programs"
            : "for 32-bit programs (this 32-bit program sees no 64-bit driver)";
    EXPECT_EQ(box.at("text"),
              "Sorry, but the connection to the MySQL database failed!\r\nThe error returned "
              "was:[unixODBC][Driver Manager]Can't open lib 'MySQL ODBC 3.51 Driver' : file not "
              "found\r\nThe ODBC driver \"MySQL ODBC 3.51 Driver\" is not registered. MySQL and "
              "MariaDB ODBC drivers registered " +
                  scope +
                  ": \"MariaDB ODBC 3.1 Driver\". To register one under that name, run "
                  "register-odbc-driver.cmd from this program's zip as administrator.\r\n\r\n"
                  "Use the wizard in VarnelProject V4 to setup your connection tot the MySQL "
                  "database.");
    EXPECT_EQ(report.at("exitStatus"), 1);
    EXPECT_TRUE(rows().empty());
}

TEST_F(ConvertorUnderWine, ClosingEitherWindowDuringTheRunIsRefused) {
    useFreshDatabase();
    // Enough items to keep the run going while the driver samples the bar and posts its closes.
    const Rows expected = convert::testing::writeNumberedItems(itemRoot(), 10000, 1500, 7);
    const json report = drive({"--close-during-run"});
    // A start and an end position alone would make two, so a third proves that the bar was also
    // seen in between.
    EXPECT_GE(report.at("barPositions").size(), 3u) << "the bar was seen moving";
    ASSERT_EQ(report.at("boxes").size(), 1u);
    // Both windows outlived the closes: the summary stands over the progress window.
    EXPECT_TRUE(report.at("boxes")[0].at("progressShown"));
    EXPECT_TRUE(report.at("boxes")[0].at("mainExists"));
    // Still there but hidden: the close was refused, and it did not bring the main window back
    // either.
    EXPECT_FALSE(report.at("boxes")[0].at("mainVisible"));
    EXPECT_EQ(report.at("boxes")[0].at("text"),
              "Conversion finished, 1500 of the in total 1500 folders have been added to the MySQL "
              "table 'furniture_template'");
    EXPECT_EQ(report.at("exitStatus"), 0);
    // The complete table shows that the closes did not cut the run short.
    EXPECT_EQ(rows(), expected);
}

}  // namespace
}  // namespace varnel::win32
