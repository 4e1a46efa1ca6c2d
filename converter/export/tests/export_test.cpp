// The export against a real MariaDB server (the test sandbox): the table written as an item tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "export/export_folder.hpp"
#include "export/export_run.hpp"
#include "item_tree.hpp"
#include "run/conversion_run.hpp"
#include "sandbox.hpp"
#include "settings/mod_mysql.hpp"
#include "settings/windows1252.hpp"
#include "test_database.hpp"

namespace varnel::convert {
namespace {

namespace fs = std::filesystem;
using testing::ItemFiles;
using testing::QuietProgress;
using testing::TempFolder;
using testing::typicalItem;
using testing::writeItem;
using Rows = std::vector<std::vector<std::string>>;

// The column order here is the one insertRows binds and rowNamed fills, so a value has the same
// index everywhere: 5 is the name, 9 the buyid, 10 the stack. The id is left out and the rows are
// sorted by buyid, so that two tables filled in a different order still compare equal.
constexpr std::string_view kConverterColumns =
    "SELECT cust, height, inroom, iss, loc, name, hsit, type, var, buyid, stack "
    "FROM furniture_template ORDER BY buyid";

// Asks the export to stop once `after` items are dealt with.
class StoppingProgress : public QuietProgress {
public:
    // The flag is held by reference and is the one ExportOptions::stopRequested points to, so it
    // has to outlive both this object and the export.
    StoppingProgress(std::atomic<bool>& stop, std::int64_t after) : stop_(stop), after_(after) {}
    void itemsDone(std::int64_t done, std::int64_t) override {
        // The flag is only ever raised here, and >= keeps that true even if a report skips the
        // exact count.
        if (done >= after_) stop_ = true;
    }

private:
    std::atomic<bool>& stop_;
    std::int64_t after_;
};

std::string contentOf(const fs::path& file) {
    // Binary mode keeps CR LF from being turned into LF on platforms that translate line ends; the
    // byte comparisons depend on it. A file that cannot be opened reads as an empty string, just
    // as an empty file does, so a test that must tell them apart has to ask for the file's
    // existence too.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Every file below `root` (relative path -> bytes), links as "-> target".
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    // The iterator does not descend into linked folders by default, so a link is listed once and
    // its target's files stay out of the tree.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string relative = fs::relative(it->path(), root).string();
        // The link question has to come first, because is_regular_file() follows a link and would
        // report a link to a file as the file itself.
        if (it->is_symlink()) {
            tree[relative] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            tree[relative] = contentOf(it->path());
        } else {
            // Folders are entries of their own, marked by the trailing slash, so an extra or
            // missing empty folder also makes two trees differ.
            tree[relative + "/"] = "";
        }
    }
    return tree;
}

// Each test exports from a scratch database of its own into `exportFolder()`, which lies alone
// in a scratch folder so that anything written beside it shows. The export logs in with an
// account that holds SELECT alone, all the export needs; the rows are put there by the sandbox's
// own account.
class Export : public ::testing::Test {
protected:
    // The order matters: scratchDatabase reads server_, and the reading account is made for
    // database_, so both must be set before the settings files are written. A fatal failure in
    // here makes GoogleTest skip the test body.
    void SetUp() override {
        server_ = varnel::testing::sandboxServer();
        database_ = scratchDatabase("");
        varnel::testing::writeConfigurationIni(
            settingsFile(),
            varnel::testing::createAccount(server_, database_, database_ + "_r", "SELECT"),
            database_);
        varnel::testing::writeConfigurationIni(adminSettingsFile(), server_, database_);
        // The export's account can read and nothing more.
        settings::MySqlConnection reader =
            settings::MySqlConnection::connectMySQL(settingsFile().string());
        // This insert is meant to fail. It proves that the account has no right to write, so that
        // a test passing later also shows that the export needs no more than SELECT.
        const settings::StatementOutcome insert =
            reader.runSQL("INSERT INTO furniture_template (buyid) VALUES ('x')", {});
        ASSERT_FALSE(insert.succeeded);
        // The text is checked as well, because the insert names one column only and could fail for
        // another reason, which would prove nothing about the account's rights.
        ASSERT_NE(insert.errorMessage.find("INSERT command denied"), std::string::npos)
            << insert.errorMessage;
    }

    // The suffix keeps a second database of the same test apart from the first: SetUp passes an
    // empty one, the test that needs a copy passes "c".
    std::string scratchDatabase(const std::string& suffix) const {
        return varnel::testing::createScratchDatabase(
            server_, varnel::testing::testDatabaseName("export", suffix));
    }

    // Both settings files lie in workspace_ and not in parent_, where they would spoil the check
    // that the export folder is alone there.
    fs::path settingsFile() const { return workspace_.path() / "configuration.ini"; }
    fs::path adminSettingsFile() const { return workspace_.path() / "admin.ini"; }
    // This only builds the path. The folder does not exist until the export makes it or a test
    // creates it beforehand.
    fs::path exportFolder() const { return parent_.path() / "export"; }

    // Inserts rows of the eleven converter columns with bound values.
    void insertRows(const Rows& rows) {
        // Uses the admin settings, since the account of settingsFile() is refused any INSERT. Each
        // row must hold eleven values in the order of the statement. Rows go in one by one, so in
        // a fresh table the nth row gets id n, which the expected messages such as "the row of id
        // 3" count on.
        settings::MySqlConnection connection =
            settings::MySqlConnection::connectMySQL(adminSettingsFile().string());
        for (const std::vector<std::string>& row : rows) {
            const settings::StatementOutcome outcome = connection.runSQL(
                "INSERT INTO furniture_template (cust, height, inroom, iss, loc, name, hsit, "
                "type, var, buyid, stack) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                row);
            // A fatal assertion leaves only this helper, not the test that called it; the test
            // goes on with the rows inserted so far.
            ASSERT_TRUE(outcome.succeeded) << outcome.errorMessage;
        }
    }

    ExportSummary exportAll(const ExportOptions& options = {}) {
        QuietProgress progress;
        return exportTable(exportFolder().string(), settingsFile().string(), progress, options);
    }

    // Reads with the sandbox's own account and takes the database as a parameter, so that a test
    // can compare the exported table with a copy.
    Rows rows(const std::string& database) const {
        return varnel::testing::queryRows(server_, database, kConverterColumns);
    }

    TempFolder workspace_;
    TempFolder parent_;
    varnel::testing::SandboxServer server_;
    std::string database_;
};

// The tag ends up in the name alone, which lets a test tell from name.txt which of several rows
// with one buyid was written: rowNamed("1", "second") gives "Chair second".
std::vector<std::string> rowNamed(const std::string& buyid, const std::string& tag = "x") {
    return {"0,0,0", "1.0", "1", "1", "0", "Chair " + tag, "0.5", "chair", "var", buyid, "1"};
}

struct Hostile {
    std::string buyid;
    // The mildest rules that refuse the buyid. What posix refuses is expected to be refused under
    // windows too, but not the other way round.
    NameRules rules;
    std::string error;
};

// Eight buyids are refused under both rule sets and six more under windows alone. With the
// ordinary row the table has 15 rows, so the posix pass expects 8 failures and 7 written items,
// the windows pass 14 failures and 1 written item.
TEST_F(Export, HostileBuyidsAreRefusedWithTheirReasonAndNothingIsWrittenOutsideTheFolder) {
    const std::string noFolder = "; no folder can take that name";
    const std::vector<Hostile> cases = {
        {"", NameRules::posix, "the buyid is empty" + noFolder},
        {".", NameRules::posix,
         "the buyid names a folder itself, not an item folder in it" + noFolder},
        {"..", NameRules::posix,
         "the buyid names a folder itself, not an item folder in it" + noFolder},
        {"/", NameRules::posix, "the buyid holds a \"/\", which separates folders" + noFolder},
        {"../outside", NameRules::posix,
         "the buyid holds a \"/\", which separates folders" + noFolder},
        {"/tmp/absolute", NameRules::posix,
         "the buyid holds a \"/\", which separates folders" + noFolder},
        {"new\nline", NameRules::posix, "the buyid holds a control character" + noFolder},
        {"bell\x07", NameRules::posix, "the buyid holds a control character" + noFolder},
        {"..\\outside", NameRules::windows,
         "the buyid holds a \"\\\", which separates folders on Windows" + noFolder},
        {"C:outside", NameRules::windows,
         "the buyid holds a \":\", which Windows names do not take" + noFolder},
        {"CON", NameRules::windows, "the buyid is the name of a Windows device" + noFolder},
        {"lpt1.txt", NameRules::windows, "the buyid is the name of a Windows device" + noFolder},
        {"trailing.", NameRules::windows,
         "the buyid ends in a dot or a blank, which Windows drops from names" + noFolder},
        {"trailing ", NameRules::windows,
         "the buyid ends in a dot or a blank, which Windows drops from names" + noFolder},
    };
    Rows table = {rowNamed("ordinary")};
    for (const Hostile& hostile : cases) table.push_back(rowNamed(hostile.buyid));
    insertRows(table);

    for (const NameRules rules : {NameRules::posix, NameRules::windows}) {
        SCOPED_TRACE(rules == NameRules::posix ? "posix rules" : "windows rules");
        // Each pass starts without the folder. Otherwise names written under posix rules, such as
        // "CON", would still be there in the windows pass, and the files of "ordinary" would be in
        // the way as existing ones.
        fs::remove_all(exportFolder());
        ExportOptions options;
        options.nameRules = rules;
        const ExportSummary summary = exportAll(options);

        std::vector<ExportFailure> expected;
        for (const Hostile& hostile : cases) {
            // The expected failures keep the order of the table, because the comparison below goes
            // by index.
            if (hostile.rules == NameRules::posix || rules == NameRules::windows)
                expected.push_back({hostile.buyid, hostile.error});
        }
        // Fatal, since the loop below would otherwise read past the end of summary.failures when
        // there are too few.
        ASSERT_EQ(summary.failures.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(summary.failures[i].buyid, expected[i].buyid);
            EXPECT_EQ(summary.failures[i].error, expected[i].error);
        }
        EXPECT_EQ(summary.failed, static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(summary.written, summary.total - summary.failed);
        // The scratch parent holds the export folder alone, and every folder in it is an item
        // whose name the rules allow.
        EXPECT_EQ(std::distance(fs::directory_iterator(parent_.path()), fs::directory_iterator()),
                  1);
        for (const auto& entry : fs::directory_iterator(exportFolder())) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(exportNameProblem(name, rules), "") << name;
            EXPECT_TRUE(fs::is_regular_file(entry.path() / "name.txt")) << name;
        }
        EXPECT_TRUE(fs::exists(exportFolder() / "ordinary" / "stack.txt"));
    }
    // Joining a std::filesystem path with an absolute one drops the left side, so a buyid used
    // unchecked would lead straight to this place and not below the export folder.
    EXPECT_FALSE(fs::exists("/tmp/absolute"));
}

TEST_F(Export, ALinkInTheExportFolderRefusesTheExportBeforeAnythingIsWritten) {
    TempFolder outside;
    fs::create_directory(exportFolder());
    // The link has the name of a row's buyid. An export that followed it would put that item's
    // files into `outside`, which the test checks to be still empty.
    fs::create_directory_symlink(outside.path(), exportFolder() / "linked");
    insertRows({rowNamed("linked"), rowNamed("plain")});

    try {
        // Even with replacing allowed, the link is not replaced. The refusal comes as an exception
        // for the whole export, not as a failure of one item, so "plain" must be missing as well.
        exportAll({.replaceExisting = true});
        FAIL() << "the export went on";
    } catch (const ExportFolderError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "the export folder \"" + exportFolder().string() +
                      "\" holds \"linked\", which is not an item folder; an export writes only "
                      "into a folder that is empty or holds only item folders");
    }
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_TRUE(fs::is_symlink(exportFolder() / "linked"));
    EXPECT_FALSE(fs::exists(exportFolder() / "plain"));
}

TEST_F(Export, ARowHoldingNullIsNotWrittenAndItsMessageNamesTheRowAndTheColumns) {
    // Tables made by hand or by older tools may let columns hold NULL.
    varnel::testing::queryRows(server_, database_,
                               "ALTER TABLE furniture_template MODIFY name MEDIUMTEXT NULL, "
                               "MODIFY var MEDIUMTEXT NULL, MODIFY buyid VARCHAR(255) NULL");
    // Written as plain SQL because insertRows binds strings and has no way to pass NULL. The five
    // rows get ids 1 to 5 in this order; "fine" and "empty" are the two that can be written.
    varnel::testing::queryRows(
        server_, database_,
        "INSERT INTO furniture_template (cust, height, inroom, iss, loc, name, hsit, type, var, "
        "buyid, stack) VALUES ('c', 'h', 'i', '1', 'l', 'Chair', 's', 't', 'v', 'fine', '1'), "
        "('c', 'h', 'i', '1', 'l', NULL, 's', 't', 'v', 'no name', '1'), "
        "('c', 'h', 'i', '1', 'l', 'Chair', 's', 't', 'v', NULL, '1'), "
        "('c', 'h', 'i', '1', 'l', NULL, 's', 't', NULL, 'neither', '1'), "
        "('c', 'h', 'i', '1', 'l', '', 's', 't', '', 'empty', '1')");

    const ExportSummary summary = exportAll();

    const std::string notWritten =
        ", which no item file stands for; the item is not written rather than written with an "
        "empty file";
    EXPECT_EQ(summary.total, 5);
    EXPECT_EQ(summary.written, 2) << summary.firstError();
    ASSERT_EQ(summary.failures.size(), 3u);
    EXPECT_EQ(summary.failures[0].buyid, "no name");
    EXPECT_EQ(summary.failures[0].error,
              "the row of id 2 holds NULL in the column name" + notWritten);
    // A NULL buyid is reported as an empty string, so the id in the message is what identifies the
    // row.
    EXPECT_EQ(summary.failures[1].buyid, "");
    EXPECT_EQ(summary.failures[1].error,
              "the row of id 3 holds NULL in the column buyid" + notWritten);
    EXPECT_EQ(summary.failures[2].buyid, "neither");
    EXPECT_EQ(summary.failures[2].error,
              "the row of id 4 holds NULL in the columns name, var" + notWritten);
    EXPECT_FALSE(fs::exists(exportFolder() / "no name"));
    EXPECT_FALSE(fs::exists(exportFolder() / "neither"));
    // An empty value is no NULL: it is an empty file.
    EXPECT_EQ(contentOf(exportFolder() / "empty" / "name.txt"), "");
    EXPECT_EQ(contentOf(exportFolder() / "fine" / "name.txt"), "Chair");
}

TEST_F(Export, OnlyARowReallyWrittenTakesItsFolderAndIsSaidToBeWritten) {
    // Three rows naming folder "1": the first cannot be written (a snowman), so the second takes
    // the folder and the third is refused, naming the second.
    std::vector<std::string> snowman = rowNamed("1", "first");
    // Index 5 is the name. The snowman, U+2603, has no place in Windows-1252, so this row fails
    // while its files are being prepared and must not count as the owner of folder "1".
    snowman[5] = "Snow \xE2\x98\x83 man";
    insertRows({snowman, rowNamed("1", "second"), rowNamed("1", "third"), rowNamed("2")});

    const ExportSummary summary = exportAll();

    EXPECT_EQ(summary.written, 2);
    ASSERT_EQ(summary.failures.size(), 2u);
    // Nine characters are exactly "name.txt:", enough to show that the encoding refused the row
    // and not a clash of folders.
    EXPECT_EQ(summary.failures[0].error.substr(0, 9), "name.txt:");
    EXPECT_EQ(summary.failures[1].buyid, "1");
    EXPECT_EQ(summary.failures[1].error,
              "the row of id 3 names the same folder as the row of id 2 (buyid \"1\"), which was "
              "written");
    EXPECT_EQ(contentOf(exportFolder() / "1" / "name.txt"), "Chair second");
}

// Item folders whose files use every byte from 0x01 to 0xFF, CR LF and lone CR and LF among
// them, an empty file and names beyond ASCII; each has a stack.txt.
std::map<std::string, ItemFiles> everyByteTree(const fs::path& root) {
    std::string everyByte;
    // The counter is an int so that it can reach 256 and end the loop. The result has 255 bytes,
    // among them 0x81, 0x8D, 0x8F, 0x90 and 0x9D, to which Windows-1252 assigns no character and
    // which must survive the round trip all the same.
    for (int byte = 1; byte < 256; ++byte) everyByte += static_cast<char>(byte);
    const char* fileNames[] = {"cust.txt", "height.txt",    "inroom.txt", "is.txt",  "loc.txt",
                               "name.txt", "sitheight.txt", "type.txt",   "var.txt", "stack.txt"};
    std::map<std::string, ItemFiles> tree;
    // The names cover a two-byte and a three-byte UTF-8 character and a single quote, which would
    // end an SQL string if it were pasted into a statement.
    const std::vector<std::string> names = {"1", "2", "caf\xC3\xA9", "\xE2\x82\xAC sign", "it's"};
    for (std::size_t item = 0; item < names.size(); ++item) {
        ItemFiles files;
        for (std::size_t f = 0; f < std::size(fileNames); ++f) {
            // Rotates the bytes differently for each file, so that a mix-up of columns or items
            // shows. Item 1 with file 2 gives 37 + 22 = 59: the content starts at byte 0x3C, runs
            // to 0xFF, then has CR LF, 0x01 to 0x3B and a last CR. The largest sum is 148 + 99 =
            // 247, so no two files share a shift.
            const std::size_t shift = (item * 37 + f * 11) % everyByte.size();
            files[fileNames[f]] =
                everyByte.substr(shift) + "\r\n" + everyByte.substr(0, shift) + "\r";
        }
        files["loc.txt"] = "";  // an empty file
        files["is.txt"] = "1\r\n";
        writeItem(root, names[item], files);
        tree[names[item]] = files;
    }
    return tree;
}

TEST_F(Export, ARunThenAnExportGivesTheOriginalFilesByteForByte) {
    TempFolder original;
    const std::map<std::string, ItemFiles> tree = everyByteTree(original.path());
    QuietProgress progress;
    // The conversion writes to the table and therefore needs the admin settings; the export after
    // it goes back to the reading account.
    const RunSummary run = runConversion(original.text(), adminSettingsFile().string(), progress);
    ASSERT_EQ(run.added, static_cast<std::int64_t>(tree.size())) << run.firstError;

    const ExportSummary summary = exportAll();

    EXPECT_EQ(summary.written, static_cast<std::int64_t>(tree.size())) << summary.firstError();
    EXPECT_EQ(summary.failed, 0);
    // Comparing whole trees finds extra files and folders as well as missing or changed ones.
    EXPECT_EQ(treeOf(exportFolder()), treeOf(original.path()));
}

TEST_F(Export, AnExportThenARunIntoAnEmptyTableGivesTheSameColumnValues) {
    std::string everyByte;
    for (int byte = 1; byte < 256; ++byte) everyByte += static_cast<char>(byte);
    const std::string text = settings::decodeWindows1252(everyByte);
    Rows table;
    for (int item = 0; item < 4; ++item) {
        std::vector<std::string> row;
        for (std::size_t column = 0; column < 11; ++column) {
            // Again a different rotation for each value: item 2, column 3 gives 14 + 39 = 53, so
            // the text starts with byte 0x36. The bytes are decoded before they are stored, so
            // each character has a Windows-1252 form to be written in.
            const std::size_t shift = (static_cast<std::size_t>(item) * 7 + column * 13) % 255;
            row.push_back(settings::decodeWindows1252(everyByte.substr(shift) + "\r\n" +
                                                      everyByte.substr(0, shift)));
        }
        // The buyid has to be replaced, since the rotated text holds control characters and a "/",
        // for which the export refuses a folder name.
        row[9] = "item " + std::to_string(item) + " \xC3\xA4";  // buyid
        table.push_back(row);
    }
    table[0][4] = "";    // an empty value
    table[1][10] = "0";  // stack "0", as a folder without stack.txt gives
    insertRows(table);

    const ExportSummary summary = exportAll();
    ASSERT_EQ(summary.written, 4) << summary.firstError();
    const std::string copy = scratchDatabase("c");
    // The copy is filled by a conversion, so its settings use the sandbox's own account.
    varnel::testing::writeConfigurationIni(workspace_.path() / "copy.ini", server_, copy);
    QuietProgress progress;
    const RunSummary run =
        runConversion(exportFolder().string(), (workspace_.path() / "copy.ini").string(), progress);

    EXPECT_EQ(run.added, 4) << run.firstError;
    EXPECT_EQ(rows(copy), rows(database_));
    // Keeps two empty results from passing as equal.
    EXPECT_EQ(rows(copy).size(), 4u);
}

TEST_F(Export, AnExistingFileIsKeptWithoutForceAndReplacedWithIt) {
    insertRows({rowNamed("a", "one"), rowNamed("b", "two")});
    ASSERT_EQ(exportAll().written, 2);
    testing::writeBytes(exportFolder() / "a" / "name.txt", "edited by hand");

    const ExportSummary kept = exportAll();
    // Both items are refused, though only one was edited: the files of the first export are
    // enough, whether or not their content still matches the table.
    EXPECT_EQ(kept.written, 0);
    EXPECT_EQ(kept.failed, 2);
    EXPECT_EQ(kept.firstError(), "item \"a\": cust.txt: exists already (--force replaces it)");
    EXPECT_EQ(contentOf(exportFolder() / "a" / "name.txt"), "edited by hand");

    const ExportSummary replaced = exportAll({.replaceExisting = true});
    EXPECT_EQ(replaced.written, 2);
    EXPECT_EQ(replaced.failed, 0);
    EXPECT_EQ(contentOf(exportFolder() / "a" / "name.txt"), "Chair one");
}

TEST_F(Export, AValueWindows1252CannotHoldFailsThatItemAloneAndAHeldTwiceBuyidItsSecondRow) {
    std::vector<std::string> snowman = rowNamed("2");
    snowman[5] = "Snow \xE2\x98\x83 man";
    insertRows({rowNamed("1"), snowman, rowNamed("3"), rowNamed("1", "again")});

    const ExportSummary summary = exportAll();

    EXPECT_EQ(summary.total, 4);
    // Rows 1 and 3 are written. The failures on either side of row 3 show that one bad item does
    // not end the export.
    EXPECT_EQ(summary.written, 2);
    ASSERT_EQ(summary.failures.size(), 2u);
    EXPECT_EQ(summary.failures[0].buyid, "2");
    // The byte is counted from 0: "Snow " takes bytes 0 to 4, so the snowman starts at 5.
    EXPECT_EQ(summary.failures[0].error,
              "name.txt: the character \"\xE2\x98\x83\" (U+2603) at byte 5 has no Windows-1252 "
              "form; the item is not written rather than written changed");
    EXPECT_EQ(summary.failures[1].buyid, "1");
    EXPECT_EQ(summary.failures[1].error,
              "the row of id 4 names the same folder as the row of id 1 (buyid \"1\"), which was "
              "written");
    // Not even the files whose values could be encoded may be left behind; the folder must not
    // exist at all.
    EXPECT_FALSE(fs::exists(exportFolder() / "2"));
    EXPECT_EQ(contentOf(exportFolder() / "1" / "name.txt"), "Chair x");
    EXPECT_EQ(contentOf(exportFolder() / "3" / "name.txt"), "Chair x");
}

TEST_F(Export, AStopRequestEndsTheExportAfterTheCurrentItem) {
    insertRows({rowNamed("1"), rowNamed("2"), rowNamed("3"), rowNamed("4")});
    std::atomic<bool> stop = false;
    StoppingProgress progress(stop, 2);
    ExportOptions options;
    options.stopRequested = &stop;

    // Calls exportTable directly because exportAll brings a progress object of its own, which
    // would never raise the flag.
    const ExportSummary summary =
        exportTable(exportFolder().string(), settingsFile().string(), progress, options);

    EXPECT_TRUE(summary.interrupted);
    EXPECT_EQ(summary.written, 2);
    // The report of two finished items raises the flag, so item 2 must be complete down to its
    // stack.txt and item 3 must not have been started.
    EXPECT_TRUE(fs::exists(exportFolder() / "2" / "stack.txt"));
    EXPECT_FALSE(fs::exists(exportFolder() / "3"));
}

}  // namespace
}  // namespace varnel::convert
